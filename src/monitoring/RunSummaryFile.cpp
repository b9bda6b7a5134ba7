#include "monitoring/RunSummaryFile.h"

#include "model/StationModel.h"
#include "monitoring/RunQuestions.h"
#include "station/StationTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace monitoring {

QString summaryFilePath(const QString& dataFilePath) {
    const QFileInfo data(dataFilePath);
    QString name = data.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return QDir::toNativeSeparators(data.dir().filePath(name + QStringLiteral(".summary.tsv")));
}

QString writeSummaryFile(const QString& dataFilePath, const station::RunFigures& figures) {
    QSaveFile file(summaryFilePath(dataFilePath));
    const QByteArray contents = station::summaryFileContents(figures);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() ||
        !file.commit())
        return file.errorString();
    return {};
}

void WriteRunSummaries(const model::StationModel& model, RunQuestions& questions) {
    if (!model.runSettings().saveData || !model.runReachedLoop())
        return;
    QStringList failures;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::SensorState& sensor = model.sensor(n);
        if (!sensor.inRun)
            continue;
        const QString problem =
            writeSummaryFile(sensor.dataFileName, model.statistics().figures(n));
        if (!problem.isEmpty())
            failures << QStringLiteral("%1: %2").arg(summaryFilePath(sensor.dataFileName), problem);
    }
    // The run has ended: nothing waits for the message to be read.
    if (!failures.isEmpty())
        questions.tell({Notice::SummaryNotWritten, station::PopupTitle::Attention,
                        QStringLiteral("Can not write the run's summary file.\n") +
                            failures.join(QLatin1Char('\n'))},
                       [] {});
}

} // namespace monitoring
