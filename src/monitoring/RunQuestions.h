#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace monitoring {

// How a question is answered: called once with the answer, at once or later from the event loop.
// Whoever asks goes on only when it comes, so nothing waits in a nested event loop.
template <typename... Answer> using Reply = std::function<void(Answer...)>;

// What the run tells whoever started it.
enum class Notice {
    SettingsRefused,      // the settings cannot be worked with; nothing was reached
    ForbiddenParameter,   // a product parameter holds a character a file name cannot hold
    RecordingAborted,     // going on without a sensor that did not answer was refused
    NoOutputFile,         // no file name chosen, or overwriting refused
    NamesRefused,         // a data-file name cannot be used
    OutputFileNotCreated, // a data file could not be created
    SummaryNotWritten,    // summary files could not be written at the run's end
};

struct RunNotice {
    Notice kind;
    QString title;
    QString text;
};

// Sensor `sensor`, named `sensorName`, did not answer its set-up: does the run go on without it?
struct SilentSensorQuestion {
    int sensor = 0;
    QString sensorName;

    QString title() const;
    QString text() const;
};

// The data files the run would write exist already: are they overwritten?
struct OverwriteQuestion {
    QStringList existingFiles;

    QString title() const;
    QString text() const;
};

// The answer to product parameter `parameter`'s question `prompt` (parameters 6 to 10), at most
// maxLength characters.
struct ParameterQuestion {
    int parameter = 0;
    QString prompt;
    int maxLength = 0;

    QString title() const;
    QString text() const { return prompt; }
};

// Manual naming: the file the data files are named after, chosen from startDirectory on.
struct OutputFileQuestion {
    QString startDirectory;

    QString title() const;
};

// What a run asks whoever started it while it sets up, and what it tells them. The station's
// window answers with popups shown from the event loop; a program without a window answers from
// its settings, at once. Titles and texts are the run's own, exactly as an operator reads them.
// Every reply is called exactly once.
class RunQuestions {
public:
    virtual ~RunQuestions() = default;

    // A message to read: why the run cannot start, or cannot go on. `read` comes once it has been
    // read.
    virtual void tell(const RunNotice& notice, Reply<> read) = 0;
    virtual void goOnWithoutSensor(const SilentSensorQuestion& question, Reply<bool> goOn) = 0;
    virtual void overwriteFiles(const OverwriteQuestion& question, Reply<bool> overwrite) = 0;
    virtual void productParameter(const ParameterQuestion& question, Reply<QString> answer) = 0;
    // Nothing when no file was chosen.
    virtual void outputFile(const OutputFileQuestion& question,
                            Reply<std::optional<QString>> chosen) = 0;
};

// Passes questions on, and an answer back only while the asking it belongs to is still open: an
// answer that comes after nextRound(), while stillAsking() does not hold, or after this object
// went, is dropped. A run asks through one of these, so that an answer that comes after the run
// ended, or after the run itself went, changes nothing.
class GuardedQuestions : public RunQuestions {
public:
    GuardedQuestions(RunQuestions& questions, std::function<bool()> stillAsking);

    // Answers to everything asked so far are dropped from now on.
    void nextRound() { ++*m_round; }

    void tell(const RunNotice& notice, Reply<> read) override;
    void goOnWithoutSensor(const SilentSensorQuestion& question, Reply<bool> goOn) override;
    void overwriteFiles(const OverwriteQuestion& question, Reply<bool> overwrite) override;
    void productParameter(const ParameterQuestion& question, Reply<QString> answer) override;
    void outputFile(const OutputFileQuestion& question,
                    Reply<std::optional<QString>> chosen) override;

private:
    template <typename... Answer> Reply<Answer...> guarded(Reply<Answer...> reply) const;

    RunQuestions& m_questions;
    std::function<bool()> m_stillAsking;
    std::shared_ptr<quint64> m_round = std::make_shared<quint64>(0);
};

} // namespace monitoring
