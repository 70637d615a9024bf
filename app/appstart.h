// What the program sets up in the application object before its window:
// the window icon, the name of its desktop entry and Qt's own translations.
#pragma once

namespace velloran {

// The application's id: the name of its desktop entry, AppStream metainfo
// and icons (VELLORAN_APP_ID, set by the build).
inline constexpr const char* kAppId = VELLORAN_APP_ID;

// Needs the application object and the program's resources (velloran.qrc).
void SetUpApplication();

}  // namespace velloran
