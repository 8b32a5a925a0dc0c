// The whole window framework in one include.
#pragma once
#include "app/framework/afx_app.h"
#include "app/framework/afx_dc.h"
#include "app/framework/afx_dialog.h"
#include "app/framework/afx_file.h"
#include "app/framework/afx_msgmap.h"
#include "app/framework/afx_wnd.h"
