#include "shell/launch_options.h"

#include "base/text.h"
#include "base/version.h"
#include "settings/catalog_lookup.h"

namespace bw {

std::optional<EffectKind> launch_effect_from_id(std::string_view id) { return parse_effect_id(id); }

LaunchOptions parse_launch_options(const std::vector<std::string>& args) {
  LaunchOptions o;
  const size_t n = args.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& a = args[i];
    // A value option takes the next argument as it is, even when it looks like an option.
    const bool has_value = i + 1 < n;
    auto take_text = [&](std::optional<std::string>& field) {
      if (has_value) {
        field = args[++i];
      } else {
        field.reset();
      }
    };
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--test") {
      o.test = true;
    } else if (a == "--benchmark" || a == "--benchmark-all") {
      o.test = true;
      o.benchmark = true;
    } else if (a == "--test-webview") {
      o.test_webview = true;
    } else if (a == "--dashboard") {
      o.dashboard = true;
    } else if (a == "--autostart") {
      o.autostart = true;
    } else if (a == "--relaunch") {
      o.relaunch = true;
    } else if (a == "--mute") {
      o.mute = true;
    } else if (a == "--effect") {
      // A missing value leaves the earlier choice; an unknown id clears it.
      if (has_value) o.effect = launch_effect_from_id(args[++i]);
    } else if (a == "--style") {
      take_text(o.style);
    } else if (a == "--sound") {
      take_text(o.sound);
    } else if (a == "--from-update") {
      take_text(o.from_update);
    } else if (a == "--restore-window") {
      take_text(o.restore_window);
    } else if (a == "--slow") {
      if (has_value) ++i;
    } else if (a == "--render-frames") {
      break;
    }
    // "--test-concurrent", "--steam-daemon", "--steam-launch", "--no-steam-detach" and anything
    // unknown change nothing.
  }
  return o;
}

std::string help_text() {
  std::string t;
  t += "Brindlewick Linux 原生客户端 v";
  t += APP_VERSION;
  t += " (";
  t += APP_CHANNEL;
  t += ")\n";
  t += "用法：brindlewick [选项]\n"
       "\n"
       "选项：\n"
       "--dashboard          启动后立即打开设置窗口\n"
       "--test               立即在屏幕中央试播一次特效并退出\n"
       "--benchmark          依次压测全部 16 款特效的着色器编译与 FPS 并输出 JSON 报告\n"
       "--test-webview       自检 WebKitGTK 页面窗口打开 -> 消息握手 -> 关闭彻底销毁生命周期\n"
       "--render-frames <目录> --effect <id> [...]  离屏逐帧渲染 "
       "PNG（不带其他参数运行可查看全部选项）\n"
       "--test-concurrent    三段动画同时播放，自检点击穿透与主循环不阻塞（仅开发通道可用）\n"
       "--effect <id>        指定测试特效 ID（如 tv / mower / portal / sticker / prism ...）\n"
       "--style <id>         指定特效变体 ID（如 celestial / prism / pleats ...）\n"
       "--sound <id>         指定试听音效 ID\n"
       "--mute               静音播放\n"
       "--slow <n>           慢放倍率（仅开发通道可用）\n"
       "-h, --help           显示此帮助信息\n";
  return t;
}

}  // namespace bw
