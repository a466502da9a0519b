// The version check as the settings window's version button runs it: asks the
// version server in the background and tells the answer in a message.
//
// The exchange runs on a thread of its own while the owner's window keeps
// painting with the busy cursor and takes no input; it ends within the
// server's time-outs (version_check.h). Only two answers show a message: the
// newest edition ("你已經使用最新版了.") and a newer one (naming the web
// site); every failure and any other reply ends without one.
//
// The server is a setting of the caption file (captions.h), section
// "VersionServer": "Host" (empty or missing: not set, the check ends at once),
// "Port" (missing: 8008) and "WebSite" (the text the new-version message names).
//
// GUI thread only.
#pragma once

#include "upkeep/version_check.h"

class QWidget;

// The server as the caption file sets it. A port that is not a number from 1
// to 65535 leaves the host unset, so that nothing is contacted.
VersionServer versionServerSetting();

// The whole check against the server of the setting, messages owned by owner
// (which may be null).
void runVersionCheck(QWidget* owner);
void runVersionCheck(QWidget* owner, const VersionServer& server);
