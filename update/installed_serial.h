// The highest package serial an install folder has fully installed, kept in
// "<install folder>\InstalledSerial.txt" as decimal digits and a line end.
#pragma once
#include <cstdint>

// The recorded serial; 0 when there is no record or it cannot be read.
uint64_t ReadInstalledSerial(const char* baseFolder);
// Replaces the record with `serial` through a temporary file and a rename,
// so that a reader finds either the old record or the new one whole.
bool WriteInstalledSerial(const char* baseFolder, uint64_t serial);
