// The registration fingerprint of saved states. Compiled code calls extension rows by their global index, so a
// state is valid only for the rows (plug-ins included) registered when it was written. The writer stores the
// fingerprint of its registration as the state's trailing text; the restore compares it with the running
// registration before any restored code runs.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// "registration <rows> <64 hexadecimal digits>": the row count and the SHA-256 of every row name, each followed
// by a NUL byte, in global-index order (the order in which compiled code numbers the rows).
constexpr int64_t TV_FINGERPRINT_CAPACITY = 128;  // bytes, the NUL included

// Writes the fingerprint of the engine's current registration into out (TV_FINGERPRINT_CAPACITY bytes,
// NUL-terminated); returns its length.
int64_t TVRegistrationFingerprint(ZIAContext* engine, char* out);

// 0 when the text (length bytes) is the fingerprint of the engine's current registration. Otherwise a line
// on fd 2 saying what differs (no fingerprint, or the row counts of the state and of this program) and 600.
int TVCheckRegistrationFingerprint(ZIAContext* engine, const char* text, int64_t length);
