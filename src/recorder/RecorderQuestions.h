#pragma once

#include "monitoring/RunQuestions.h"
#include "recorder/RecorderSettings.h"

#include <QDateTime>
#include <functional>

namespace model {
class StationModel;
}

namespace recorder {

// The run's questions answered without anybody to ask and without waiting: product parameters
// from [Recorder], going on without a sensor that did not answer as [Recorder] GoOnWithoutSensor
// says, and existing data files never overwritten. With manual naming the data files are named
// after the run's start time in the configuration's output directory. What the run tells, and
// every answer that refuses, goes to `report`.
class RecorderQuestions : public monitoring::RunQuestions {
public:
    using Report = std::function<void(const QString& line)>;

    RecorderQuestions(const model::StationModel& model, const RecorderSettings& settings,
                      const QString& outputDirectory, const QDateTime& startTime, Report report);

    // The base of manually named data files: the output directory and the start time.
    static QString stampedBasePath(const QString& outputDirectory, const QDateTime& startTime);

    void tell(const QString& title, const QString& text) override;
    bool confirm(const QString& title, const QString& text) override;
    QString askParameter(const QString& title, const QString& question, int maxLength) override;
    std::optional<QString> chooseOutputFile(const QString& title,
                                            const QString& startDirectory) override;

private:
    // The question asked is whether to go on without a sensor that did not answer (else it is
    // whether to overwrite files).
    bool askingAboutAFailedSensor() const;
    void say(const QString& title, const QString& text, const QString& answer = {});

    const model::StationModel& m_model;
    RecorderSettings m_settings;
    QString m_outputDirectory;
    QDateTime m_startTime;
    Report m_report;
    int m_lastAnswered = 0; // the product parameter whose question came last
};

} // namespace recorder
