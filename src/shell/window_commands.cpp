#include "shell/window_commands.hpp"

#include <cmath>

#include "shell/commands.hpp"

namespace nimbalo::shell {

namespace {

using args::Arg;

std::string invalid(const CommandCall& call, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + call.name +
           "`: " + std::string(reason);
}

Arg<std::string> target(const CommandCall& call) {
    auto label = args::optional_string(call, "label");
    if (!label) return std::unexpected(label.error());
    std::string name = label->value_or(call.window);
    if (!call.app.backend().has_window(name)) return std::unexpected("window not found");
    return name;
}

// {"type": "Logical" | "Physical", <a>, <b>} -> logical numbers.
Arg<std::pair<double, double>> logical_pair(const CommandCall& call, const std::string& label,
                                            const char* a, const char* b) {
    auto value = args::record(call, "value");
    if (!value) return std::unexpected(value.error());
    const Json& v = *value;
    auto type = v.find("type");
    auto first = v.find(a);
    auto second = v.find(b);
    if (type == v.end() || !type->is_string() || first == v.end() || !first->is_number() ||
        second == v.end() || !second->is_number())
        return std::unexpected(
            invalid(call, "value", std::string("expected {type, ") + a + ", " + b + "}"));
    double x = first->get<double>(), y = second->get<double>();
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::unexpected(invalid(call, "value", "expected finite numbers"));
    if (*type == "Physical") {
        double scale = call.app.backend().scale_factor(label);
        if (scale <= 0) scale = 1;
        return std::pair{x / scale, y / scale};
    }
    if (*type == "Logical") return std::pair{x, y};
    return std::unexpected(invalid(call, "value", "unknown type " + type->dump()));
}

Json position_json(PhysicalPosition p) {
    return Json{{"x", p.x}, {"y", p.y}};
}
Json size_json(PhysicalSize s) {
    return Json{{"width", s.width}, {"height", s.height}};
}

Json monitor_json(const Monitor& m) {
    return Json{{"name", m.name},
                {"position", position_json(m.position)},
                {"size", size_json(m.size)},
                {"workArea", Json{{"position", position_json(m.work_position)},
                                  {"size", size_json(m.work_size)}}},
                {"scaleFactor", m.scale_factor}};
}

using Body = std::function<Reply(CommandCall&, Backend&, const std::string& label)>;

void add(App& app, const char* name, Body body) {
    app.add_command(Command{std::string("plugin:window|") + name,
                            RunsOn::Main,
                            [body = std::move(body)](CommandCall& call) -> Reply {
                                auto label = target(call);
                                if (!label) return std::unexpected(Json(label.error()));
                                return body(call, call.app.backend(), *label);
                            },
                            {}});
}

Reply flag_action(CommandCall& call, const std::function<void(bool)>& apply) {
    auto value = args::boolean(call, "value");
    if (!value) return std::unexpected(Json(value.error()));
    apply(*value);
    return Json(nullptr);
}

// Event names as pages may use them.
bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Arg<std::string> event_name(const CommandCall& call) {
    auto event = args::string(call, "event");
    if (!event) return event;
    if (!valid_event_name(*event))
        return std::unexpected(invalid(call, "event",
                                       "Event name must include only alphanumeric characters, "
                                       "`-`, `/`, `:` and `_`."));
    return event;
}

void add_event(App& app, const char* name, std::function<Reply(CommandCall&)> body) {
    app.add_command(
        Command{std::string("plugin:event|") + name, RunsOn::Main, std::move(body), {}});
}

}  // namespace

void add_window_commands(App& app) {
    add(app, "scale_factor", [](CommandCall&, Backend& b, const std::string& label) -> Reply {
        return Json(b.scale_factor(label));
    });
    add(app, "outer_position", [](CommandCall&, Backend& b, const std::string& label) -> Reply {
        auto p = b.outer_position(label);
        if (!p) return std::unexpected(Json("window not found"));
        return position_json(*p);
    });
    // Windows carry no frame of their own beyond the page, so the outer size is the inner one.
    for (const char* name : {"inner_size", "outer_size"})
        add(app, name, [](CommandCall&, Backend& b, const std::string& label) -> Reply {
            auto s = b.inner_size(label);
            if (!s) return std::unexpected(Json("window not found"));
            return size_json(*s);
        });
    add(app, "current_monitor", [](CommandCall&, Backend& b, const std::string& label) -> Reply {
        auto m = b.current_monitor(label);
        return m ? monitor_json(*m) : Json(nullptr);
    });
    add(app, "primary_monitor", [](CommandCall&, Backend& b, const std::string&) -> Reply {
        auto m = b.primary_monitor();
        return m ? monitor_json(*m) : Json(nullptr);
    });
    add(app, "theme", [](CommandCall&, Backend& b, const std::string& label) -> Reply {
        return Json(b.theme(label));
    });
    add(app, "is_visible", [](CommandCall&, Backend& b, const std::string& label) -> Reply {
        return Json(b.is_window_visible(label));
    });
    add(app, "set_position", [](CommandCall& call, Backend& b, const std::string& label) -> Reply {
        auto p = logical_pair(call, label, "x", "y");
        if (!p) return std::unexpected(Json(p.error()));
        b.set_position(label, {p->first, p->second});
        return Json(nullptr);
    });
    add(app, "set_size", [](CommandCall& call, Backend& b, const std::string& label) -> Reply {
        auto s = logical_pair(call, label, "width", "height");
        if (!s) return std::unexpected(Json(s.error()));
        if (s->first <= 0 || s->second <= 0)
            return std::unexpected(Json(invalid(call, "value", "expected a positive size")));
        b.set_size(label, {s->first, s->second});
        return Json(nullptr);
    });
    add(app, "set_always_on_top", [](CommandCall& call, Backend& b, const std::string& label) {
        return flag_action(call, [&](bool on) { b.set_always_on_top(label, on); });
    });
    add(app, "set_ignore_cursor_events",
        [](CommandCall& call, Backend& b, const std::string& label) {
            return flag_action(call, [&](bool on) { b.set_ignore_cursor_events(label, on); });
        });
    add(app, "start_dragging", [](CommandCall&, Backend& b, const std::string& label) -> Reply {
        b.start_dragging(label);
        return Json(nullptr);
    });
    add(app, "show", [](CommandCall&, Backend& b, const std::string& label) -> Reply {
        b.show_window(label);
        return Json(nullptr);
    });
    add(app, "hide", [](CommandCall&, Backend& b, const std::string& label) -> Reply {
        b.hide_window(label);
        return Json(nullptr);
    });
    add(app, "close", [](CommandCall&, Backend& b, const std::string& label) -> Reply {
        b.close_window(label);
        return Json(nullptr);
    });
    add(app, "set_focus", [](CommandCall&, Backend& b, const std::string& label) -> Reply {
        b.unminimize_window(label);
        b.focus_window(label);
        return Json(nullptr);
    });
}

void add_event_commands(App& app) {
    for (const char* name : {"listen", "unlisten"})
        add_event(app, name, [](CommandCall& call) -> Reply {
            auto event = event_name(call);
            if (!event) return std::unexpected(Json(event.error()));
            return Json(nullptr);
        });
    add_event(app, "emit", [](CommandCall& call) -> Reply {
        auto event = event_name(call);
        if (!event) return std::unexpected(Json(event.error()));
        auto payload = args::optional_json(call, "payload");
        if (!payload) return std::unexpected(Json(payload.error()));
        call.app.emit(*event, *payload);
        return Json(nullptr);
    });
    add_event(app, "emit_to", [](CommandCall& call) -> Reply {
        auto label = args::string(call, "target");
        if (!label) return std::unexpected(Json(label.error()));
        auto event = event_name(call);
        if (!event) return std::unexpected(Json(event.error()));
        auto payload = args::optional_json(call, "payload");
        if (!payload) return std::unexpected(Json(payload.error()));
        call.app.emit_to(*label, *event, *payload);
        return Json(nullptr);
    });
}

}  // namespace nimbalo::shell
