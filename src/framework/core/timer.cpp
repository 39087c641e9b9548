/*
 * Measures elapsed time with stdext::micros, cutting 1999 microseconds to 1 millisecond.
 */
#include "framework/core/timer.h"

#include "framework/core/clock.h"

void Timer::restart() { m_start = stdext::micros(); }

int64_t Timer::elapsedMillis() const { return (stdext::micros() - m_start) / 1000; }
