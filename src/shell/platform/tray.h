#pragma once
// Tray icon facility: icon, tooltip, a menu of plain items and click events.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw::shell {

struct TrayItem {
  std::string id;
  std::string text;
};

struct TraySpec {
  std::optional<std::span<const unsigned char>> icon_png;
  std::string tooltip;
  std::vector<TrayItem> items;
};

enum class MouseButton { Left, Right, Middle, Other };
enum class ClickPhase { Press, Release, DoublePress };

struct TrayClick {
  MouseButton button;
  ClickPhase phase;
};

struct TrayHandlers {
  std::function<void(const std::string& item_id)> on_menu_item;
  std::function<void(TrayClick click)> on_click;
};

}  // namespace tw::shell
