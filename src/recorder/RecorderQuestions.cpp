#include "recorder/RecorderQuestions.h"

#include "station/StationState.h"

#include <QDir>

namespace recorder {

using monitoring::Reply;

RecorderQuestions::RecorderQuestions(const RecorderSettings& settings,
                                     const QString& outputDirectory, const QDateTime& startTime,
                                     Report report)
    : m_settings(settings), m_outputDirectory(outputDirectory), m_startTime(startTime),
      m_report(std::move(report)) {}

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

void RecorderQuestions::tell(const monitoring::RunNotice& notice, Reply<> read) {
    say(notice.title, notice.text);
    read();
}

void RecorderQuestions::goOnWithoutSensor(const monitoring::SilentSensorQuestion& question,
                                          Reply<bool> goOn) {
    const bool yes = m_settings.goOnWithoutSensor;
    say(question.title(), question.text(),
        yes ? QStringLiteral("yes: [Recorder] GoOnWithoutSensor=yes")
            : QStringLiteral("no: [Recorder] GoOnWithoutSensor is not yes"));
    goOn(yes);
}

void RecorderQuestions::overwriteFiles(const monitoring::OverwriteQuestion& question,
                                       Reply<bool> overwrite) {
    say(question.title(), question.text(),
        QStringLiteral("no: a recorder never overwrites a data file"));
    overwrite(false);
}

void RecorderQuestions::productParameter(const monitoring::ParameterQuestion& question,
                                         Reply<QString> answer) {
    const std::optional<QString> given = m_settings.answer(question.parameter);
    // An answer that cannot be used is never given: the run would only ask again.
    if (given && !station::holdsForbiddenCharacter(*given)) {
        answer(*given);
        return;
    }
    say(question.title(), question.text(), QStringLiteral("no answer in [Recorder]: an empty one"));
    answer({});
}

void RecorderQuestions::outputFile(const monitoring::OutputFileQuestion&,
                                   Reply<std::optional<QString>> chosen) {
    chosen(stampedBasePath(m_outputDirectory, m_startTime));
}

} // namespace recorder
