#pragma once

#include <QString>
#include <optional>

namespace monitoring {

// What a run asks whoever started it while it sets up, and what it tells them. The station's
// window answers with modal popups (the only waits a run makes); a program without a window
// answers from its settings. Titles and texts are the run's own, exactly as an operator reads them.
class RunQuestions {
public:
    virtual ~RunQuestions() = default;

    // A message to read: why the run cannot start, or cannot go on.
    virtual void tell(const QString& title, const QString& text) = 0;
    // A yes/no question: go on without a sensor that did not answer, overwrite existing files.
    virtual bool confirm(const QString& title, const QString& text) = 0;
    // The answer to a product parameter's question (parameters 6 to 10), at most maxLength
    // characters.
    virtual QString askParameter(const QString& title, const QString& question, int maxLength) = 0;
    // Manual naming: the file the data files are named after, or nothing when none was chosen.
    virtual std::optional<QString> chooseOutputFile(const QString& title,
                                                    const QString& startDirectory) = 0;
};

} // namespace monitoring
