// Writes the table of the face's directions (src/FaceDirections.h) as a C++ source file:
// each cosine and sine as the maths library gives it, written exactly as a hexadecimal
// floating-point literal.
#include "FaceDirections.h"

#include <cmath>
#include <cstdio>

namespace {

void write(std::FILE* out, double theta)
{
    long double sin, cos;
    ::sincosl(static_cast<long double>(theta), &sin, &cos);
    std::fprintf(out, "    {%LaL, %LaL},\n", cos, sin);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_face_directions OUTPUT.cpp\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Written by tools/make_face_directions.cpp when the program is built.\n"
                      "#include \"FaceDirections.h\"\n\n"
                      "const FaceDirection MinuteDirections[60] = {\n");
    for (int m = 0; m < 60; ++m)
        write(out, FaceAngle(m + 45, 60));
    std::fprintf(out, "};\n\nconst FaceDirection HourDirections[24 * 60] = {\n");
    for (int h = 0; h < 24; ++h)
        for (int m = 0; m < 60; ++m)
            write(out, FaceAngle(h + 9 + m / 60.0L, 12));
    std::fprintf(out, "};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
