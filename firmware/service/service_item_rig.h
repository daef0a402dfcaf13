// Test rig of the service items: the service screens' rig with helpers that
// open a menu, walk its texts with Menu and enter a path of items, and one
// that steps an item's editor once and tells which settings changed.
#pragma once

#include <string>
#include <vector>

#include "firmware/devices/settings.h"
#include "firmware/service/service_screen_rig.h"

namespace servicescreens {

using Path = std::vector<std::string>;

// Every setting of the machine.
inline std::vector<CParameter*> AllSettings() {
#define SETTING_POINTER(name, ...) &name,
  return {SETTINGS_ALL(SETTING_POINTER)};
#undef SETTING_POINTER
}

class ServiceItems : public ServiceScreenTest {
 protected:
  // Menu until `text` shows.
  bool MenuTo(const std::string& text) {
    for (uint32_t i = 0; i < 45 && Lcd().Visible() != text; ++i) Tap(PanelKey::Menu);
    return Lcd().Visible() == text;
  }
  // Opens the menu and enters each text of the path.
  void Enter(void (*pfnOpen)(), const Path& path) {
    Launch(pfnOpen);
    m_machine->RunFor(Ms(300));
    for (const std::string& text : path) {
      ASSERT_TRUE(MenuTo(text)) << "no |" << text << "|: |" << Lcd().Visible() << "|";
      Tap(PanelKey::Enter);
    }
  }
  // The head-voltage screens end with a two-second message.
  void LeaveAll() { ServiceScreenTest::LeaveAll(6, Ms(4000)); }
  // Enters the item of the path, steps its editor once with Inc and stores
  // with Enter, leaves: the settings whose value changed.
  std::vector<CParameter*> EditOnce(void (*pfnOpen)(), const Path& path) {
    static const std::vector<CParameter*> s_settings = AllSettings();
    std::vector<int32_t> before;
    for (const CParameter* p : s_settings) before.push_back(Value(*p));
    Enter(pfnOpen, path);
    Tap(PanelKey::Inc);
    Tap(PanelKey::Enter);
    Tap(PanelKey::Clear);
    std::vector<CParameter*> changed;
    for (size_t i = 0; i < s_settings.size(); ++i) {
      if (Value(*s_settings[i]) != before[i]) changed.push_back(s_settings[i]);
    }
    LeaveAll();
    return changed;
  }
};

}  // namespace servicescreens
