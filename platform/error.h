// The one exception type of the platform layer. Its message is UTF-8 text
// meant for the user, shown as it stands in the standard error box.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace velloran {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The platform's messages. "%s" stands for a file's full name.
namespace msg {
inline constexpr std::string_view kCannotOpen = "ﾌｧｲﾙ %s は開けません";
inline constexpr std::string_view kCannotCreate = "ﾌｧｲﾙ %s を作成できません";
inline constexpr std::string_view kWriteError = "ｽﾄﾘｰﾑへの書き込みｴﾗｰ";
inline constexpr std::string_view kMemoTooLarge = "文字列の大きさが ﾒﾓ の制限を越えました";
inline constexpr std::string_view kNoDefaultPrinter = "ﾃﾞﾌｫﾙﾄ ﾌﾟﾘﾝﾀが存在しません";
inline constexpr std::string_view kPrinting = "印刷中";
inline constexpr std::string_view kPrinterNotValid = "選択したﾌﾟﾘﾝﾀは有効ではありません";
}  // namespace msg

// The message with its first "%s" replaced by name.
inline std::string FormatMessage(std::string_view message, std::string_view name) {
    const std::size_t at = message.find("%s");
    if (at == std::string_view::npos) return std::string(message);
    std::string out(message.substr(0, at));
    out += name;
    out += message.substr(at + 2);
    return out;
}

}  // namespace velloran
