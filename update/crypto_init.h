// One-time set-up of libgcrypt, shared by every user of its digests and
// signatures.
#pragma once

// Initialises libgcrypt on the first call (from any thread; later and
// concurrent calls wait for the first and return its result). False when the
// linked library is older than the headers this was built against.
bool CryptoInit();
