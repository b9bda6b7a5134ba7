#pragma once

#include <QElapsedTimer>

// The mean time of one call of `step(i)`, over `repetitions` calls, in microseconds.
template <typename Step> double microsecondsPer(int repetitions, Step step) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < repetitions; ++i)
        step(i);
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / repetitions;
}
