#pragma once
// Installs itself as the clock setter and keeps every time it is given; it answers as the
// test says (set, by default), on the next pass of the event loop as the time service
// would. It also answers whether network time is on (no, by default) and counts the
// questions. Restores the default, which has no time service, when it goes.

#include "platform/ClockSetter.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

class RecordingClockSetter {
public:
    RecordingClockSetter()
    {
        auto setter = std::make_unique<Setter>();
        setter_ = setter.get();
        platform::setClockSetter(std::move(setter));
    }
    ~RecordingClockSetter() { platform::setClockSetter(nullptr); }
    RecordingClockSetter(const RecordingClockSetter&) = delete;
    RecordingClockSetter& operator=(const RecordingClockSetter&) = delete;

    const std::vector<platform::SystemTime>& times() const { return setter_->times; }
    // Whether each request let the system ask for a password, in the order of times().
    const std::vector<platform::Authorisation>& authorisations() const { return setter_->authorisations; }
    // How many answers have been given to the requests so far.
    int answered() const { return setter_->answered; }
    void answerWith(platform::SetTimeOutcome outcome) { setter_->outcome = outcome; }
    void networkTimeOn(bool on) { setter_->networkTime = on; }
    int networkTimeQuestions() const { return setter_->questions; }

private:
    struct Setter final : platform::ClockSetter {
        void setSystemTime(const platform::SystemTime& utc, platform::Authorisation authorisation,
                           Answer answer) override
        {
            times.push_back(utc);
            authorisations.push_back(authorisation);
            const platform::SetTimeResult result{outcome, QStringLiteral("as the test says")};
            QTimer::singleShot(0, &context, [this, answer, result] {
                ++answered;
                answer(result);
            });
        }
        void askNetworkTimeOn(std::function<void(bool)> answer) override
        {
            ++questions;
            const bool on = networkTime;
            QTimer::singleShot(0, &context, [answer, on] { answer(on); });
        }
        std::vector<platform::SystemTime> times;
        std::vector<platform::Authorisation> authorisations;
        platform::SetTimeOutcome outcome = platform::SetTimeOutcome::Set;
        bool networkTime = false;
        int questions = 0;
        int answered = 0;
        QObject context; // answers still to come go with the setter
    };
    Setter* setter_;
};
