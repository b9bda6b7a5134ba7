#include "recorder/RecorderQuestions.h"

#include "model/StationModel.h"

#include <QDir>

namespace recorder {

RecorderQuestions::RecorderQuestions(const model::StationModel& model,
                                     const RecorderSettings& settings,
                                     const QString& outputDirectory, const QDateTime& startTime,
                                     Report report)
    : m_model(model), m_settings(settings), m_outputDirectory(outputDirectory),
      m_startTime(startTime), m_report(std::move(report)) {}

QString RecorderQuestions::stampedBasePath(const QString& outputDirectory,
                                           const QDateTime& startTime) {
    // No dot: the part of a chosen name behind the first one is cut off.
    return QDir(outputDirectory).filePath(startTime.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

void RecorderQuestions::say(const QString& title, const QString& text, const QString& answer) {
    QString line = title + QStringLiteral(" ") + QString(text).replace(u'\n', u' ');
    if (!answer.isEmpty())
        line += QStringLiteral(" [") + answer + u']';
    m_report(line.simplified());
}

void RecorderQuestions::tell(const QString& title, const QString& text) {
    say(title, text);
}

bool RecorderQuestions::askingAboutAFailedSensor() const {
    return std::any_of(
        m_model.sensors.begin(), m_model.sensors.end(), [](const station::SensorState& sensor) {
            return sensor.active && sensor.linkState == station::LinkState::ConnectionFailure;
        });
}

bool RecorderQuestions::confirm(const QString& title, const QString& text) {
    if (askingAboutAFailedSensor()) {
        const bool goOn = m_settings.goOnWithoutSensor;
        say(title, text,
            goOn ? QStringLiteral("yes: [Recorder] GoOnWithoutSensor=yes")
                 : QStringLiteral("no: [Recorder] GoOnWithoutSensor is not yes"));
        return goOn;
    }
    say(title, text, QStringLiteral("no: a recorder never overwrites a data file"));
    return false;
}

QString RecorderQuestions::askParameter(const QString& title, const QString& question, int) {
    // The run asks the enabled questions of parameters 6 to 10 in order.
    for (int p = std::max(m_lastAnswered + 1, station::FirstPromptedParameter);
         p <= station::ProductParameterCount; ++p) {
        const station::ProductParameter& parameter = m_model.productParameter(p);
        if (!parameter.enabled || parameter.prompt != question)
            continue;
        m_lastAnswered = p;
        const std::optional<QString> answer = m_settings.answer(p);
        // An answer that cannot be used is never given: the run would only ask again.
        if (answer && !station::holdsForbiddenCharacter(*answer))
            return *answer;
        break;
    }
    say(title, question, QStringLiteral("no answer in [Recorder]: an empty one"));
    return {};
}

std::optional<QString> RecorderQuestions::chooseOutputFile(const QString&, const QString&) {
    return stampedBasePath(m_outputDirectory, m_startTime);
}

} // namespace recorder
