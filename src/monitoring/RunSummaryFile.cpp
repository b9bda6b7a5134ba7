/*
 * Writes a summary file beside each active sensor's data file once a run has ended.
 * WriteRunSummaries takes the figures from the model's statistics, writeSummaryFile replaces the
 * file as a whole, and summaryFilePath derives its name.
 */
#include "monitoring/RunSummaryFile.h"

#include "model/StationModel.h"
#include "monitoring/RunQuestions.h"
#include "station/StationTexts.h"
#include "station/WholeFile.h"

#include <QDir>
#include <QFileInfo>

namespace monitoring {

QString summaryFilePath(const QString& dataFilePath) {
    const QFileInfo data(dataFilePath);
    QString name = data.fileName();
    // Only the last extension goes: "run.1.txt" becomes "run.1.summary.tsv". A name without a dot
    // is kept whole and gets the suffix added.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return QDir::toNativeSeparators(data.dir().filePath(name + QStringLiteral(".summary.tsv")));
}

station::Done writeSummaryFile(const QString& dataFilePath, const station::RunFigures& figures) {
    return station::replaceFileWhole(summaryFilePath(dataFilePath),
                                     station::summaryFileContents(figures));
}

void WriteRunSummaries(const model::StationModel& model, RunQuestions& questions) {
    // Without saving, or when the run ended during its set-up, there are no recorded rows to
    // summarise.
    if (!model.runSettings().saveData || !model.runReachedLoop())
        return;
    QStringList failures;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::SensorState& sensor = model.sensor(n);
        if (!sensor.inRun)
            continue;
        const station::Done written =
            writeSummaryFile(sensor.dataFileName, model.statistics().figures(n));
        // A failure is noted and the loop goes on, so one unwritable file does not cost the other
        // sensors their summaries.
        if (!written)
            failures << QStringLiteral("%1: %2").arg(summaryFilePath(sensor.dataFileName),
                                                     written.failure().reason);
    }
    // The run has ended: nothing waits for the message to be read.
    if (!failures.isEmpty())
        questions.tell({Notice::SummaryNotWritten, station::PopupTitle::Attention,
                        QStringLiteral("Can not write the run's summary file.\n") +
                            failures.join(QLatin1Char('\n'))},
                       [] {});
}

} // namespace monitoring
