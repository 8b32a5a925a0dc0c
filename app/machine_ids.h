// Machine identifiers from Util.dll, logged to the install folder's daily
// "DownloadFlie.log".
#pragma once

// Loads `library`, calls its export `exportName` with `field` (260 bytes)
// and its size, and appends the text to the log. Silent when the library,
// the export or the log file is missing.
void ReadMachineIdentifier(const char* library, const char* exportName, char* field);
