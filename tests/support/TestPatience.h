#pragma once

// Seconds a test waits for something that should come soon. Waits end as soon as their condition
// holds; this only bounds how long a test hangs when something is broken.
constexpr double Patience = 10.0;
