// Resource ids of AutoUpdate.exe.
#pragma once

#define IDD_AUTOUPDATE_DIALOG 102
#define IDR_PNG_BACKGROUND 168
#define IDR_PNG_RING 169
#define IDI_AUTOUPDATE 172
