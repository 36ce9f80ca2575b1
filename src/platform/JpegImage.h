#pragma once
// Decoding a JPEG picture with libjpeg(-turbo), called directly. The library's own error
// handler ends the process; ours abandons the picture instead, so a broken picture only
// shows nothing. A picture cut short still decodes: the library warns and fills the
// missing part, which is the behaviour a viewer of a half-downloaded photograph expects.

#include <QByteArray>
#include <QImage>

namespace platform {

// The decoded picture, or a null image when the data is not a picture libjpeg can read.
// Warnings (a truncated file, for one) go to qWarning and do not fail the decode.
QImage DecodeJpeg(const QByteArray& data);

} // namespace platform
