// mlp-map's exit statuses, as the manual and --help give them. An interrupted run exits with
// interrupt_exit_status() (system.h): 128 and the signal's number.
#pragma once

inline constexpr int EXIT_DONE = 0;
// A size or 2 MiB pages could not be had, or an output could not be written.
inline constexpr int EXIT_FAILURE_DURING_RUN = 1;
inline constexpr int EXIT_BAD_OPTION = 2;
