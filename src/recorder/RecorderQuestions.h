#pragma once

#include "monitoring/RunQuestions.h"
#include "recorder/RecorderSettings.h"

#include <QDateTime>
#include <functional>

namespace recorder {

// The run's questions answered without anybody to ask and without waiting: product parameters
// from [Recorder], going on without a sensor that did not answer as [Recorder] GoOnWithoutSensor
// says, and existing data files never overwritten. With manual naming the data files are named
// after the run's start time in the configuration's output directory. What the run tells, and
// every answer that refuses, goes to `report`.
class RecorderQuestions : public monitoring::RunQuestions {
public:
    using Report = std::function<void(const QString& line)>;

    RecorderQuestions(const RecorderSettings& settings, const QString& outputDirectory,
                      const QDateTime& startTime, Report report);

    // The base of manually named data files: the output directory and the start time.
    static QString stampedBasePath(const QString& outputDirectory, const QDateTime& startTime);

    // Every reply is called at once.
    void tell(const monitoring::RunNotice& notice, monitoring::Reply<> read) override;
    void goOnWithoutSensor(const monitoring::SilentSensorQuestion& question,
                           monitoring::Reply<bool> goOn) override;
    void overwriteFiles(const monitoring::OverwriteQuestion& question,
                        monitoring::Reply<bool> overwrite) override;
    void productParameter(const monitoring::ParameterQuestion& question,
                          monitoring::Reply<QString> answer) override;
    void outputFile(const monitoring::OutputFileQuestion& question,
                    monitoring::Reply<std::optional<QString>> chosen) override;

private:
    void say(const QString& title, const QString& text, const QString& answer = {});

    RecorderSettings m_settings;
    QString m_outputDirectory;
    QDateTime m_startTime;
    Report m_report;
};

} // namespace recorder
