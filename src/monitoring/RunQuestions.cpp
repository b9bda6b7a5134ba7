/*
 * Words the run's set-up questions and filters their answers. Each GuardedQuestions override
 * forwards its question unchanged to the wrapped RunQuestions, but hands over a reply built by
 * guarded() in place of the caller's own. That reply compares the round at asking with the round
 * at answering, so a late answer ends there and the caller's reply is not called.
 */
#include "monitoring/RunQuestions.h"

#include "station/StationTexts.h"

namespace monitoring {

QString SilentSensorQuestion::title() const {
    return station::PopupTitle::Attention;
}

QString SilentSensorQuestion::text() const {
    return QStringLiteral("Can not establish connection to Sensor:\n") + sensorName +
           QStringLiteral("\nPlease check connection or disable sensor.\n\nDo you want to proceed "
                          "anyway?");
}

QString OverwriteQuestion::title() const {
    return station::PopupTitle::Attention;
}

QString OverwriteQuestion::text() const {
    QString text = QStringLiteral("Attention! The following file(s) already exist(s):\r\n");
    for (const QString& path : existingFiles)
        text += path + QStringLiteral("\r\n");
    return text + QStringLiteral(
                      "\r\nDo you want to delete the existing file(s) and run the data recording?");
}

QString ParameterQuestion::title() const {
    return QStringLiteral("Insert Product Parameter");
}

QString OutputFileQuestion::title() const {
    return QStringLiteral("OUTPUT FILE NAME");
}

GuardedQuestions::GuardedQuestions(RunQuestions& questions, std::function<bool()> stillAsking)
    : m_questions(questions), m_stillAsking(std::move(stillAsking)) {}

template <typename... Answer>
Reply<Answer...> GuardedQuestions::guarded(Reply<Answer...> reply) const {
    // The round number is copied at asking, while the counter is held weakly so that a pending
    // reply does not keep it alive. Asked in round 3, an answer that comes after nextRound() finds
    // 4 and is dropped.
    return [this, round = std::weak_ptr<quint64>(m_round), asked = *m_round,
            reply = std::move(reply)](Answer... answer) {
        // `this` is only looked at while the round is alive, that is while this object is.
        const std::shared_ptr<quint64> current = round.lock();
        // The order matters: `current` is tested first because m_stillAsking is a member, and
        // reading it after this object went would be invalid.
        if (current && *current == asked && m_stillAsking())
            reply(std::move(answer)...);
    };
}

void GuardedQuestions::tell(const RunNotice& notice, Reply<> read) {
    m_questions.tell(notice, guarded(std::move(read)));
}

void GuardedQuestions::goOnWithoutSensor(const SilentSensorQuestion& question, Reply<bool> goOn) {
    m_questions.goOnWithoutSensor(question, guarded(std::move(goOn)));
}

void GuardedQuestions::overwriteFiles(const OverwriteQuestion& question, Reply<bool> overwrite) {
    m_questions.overwriteFiles(question, guarded(std::move(overwrite)));
}

void GuardedQuestions::productParameter(const ParameterQuestion& question, Reply<QString> answer) {
    m_questions.productParameter(question, guarded(std::move(answer)));
}

void GuardedQuestions::outputFile(const OutputFileQuestion& question,
                                  Reply<std::optional<QString>> chosen) {
    m_questions.outputFile(question, guarded(std::move(chosen)));
}

} // namespace monitoring
