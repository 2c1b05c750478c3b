#include "shell/headless/backend.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/json.hpp"

namespace nimbalo::shell::headless {

HeadlessBackend::HeadlessBackend(std::size_t event_limit) : event_limit_(event_limit) {
    Monitor m;
    m.name = "headless";
    m.size = {1920, 1080};
    m.work_position = {0, 25};
    m.work_size = {1920, 1055};
    monitors_.push_back(m);
}

void HeadlessBackend::attach(App& app) {
    app_ = &app;
}

int HeadlessBackend::run(std::function<void()> ready) {
    main_thread_ = std::this_thread::get_id();
    {
        std::lock_guard lock(queue_mutex_);
        running_ = true;
    }
    auto guarded = [](const std::function<void()>& job) {
        try {
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[nimbalo] main-thread job failed: %s\n", e.what());
        } catch (...) {
            std::fputs("[nimbalo] main-thread job failed\n", stderr);
        }
    };
    if (ready) guarded(ready);
    int code = 0;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(queue_mutex_);
            queue_cv_.wait(lock, [&] { return exit_code_ || !queue_.empty(); });
            if (exit_code_) {
                code = *exit_code_;
                running_ = false;
                break;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        guarded(job);
    }
    main_thread_ = std::thread::id();
    return code;
}

void HeadlessBackend::post_to_main(std::function<void()> fn) {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
    queue_cv_.notify_one();
}

bool HeadlessBackend::on_main_thread() const {
    return main_thread_ == std::this_thread::get_id();
}

void HeadlessBackend::request_exit(int code) {
    std::lock_guard lock(queue_mutex_);
    if (!exit_code_) exit_code_ = code;
    queue_cv_.notify_one();
}

bool HeadlessBackend::running() const {
    std::lock_guard lock(queue_mutex_);
    return running_;
}

// ---- windows --------------------------------------------------------------------------------

const WindowRecord* HeadlessBackend::find(std::string_view label) const {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const WindowRecord& w) { return w.def.label == label; });
    return it == windows_.end() ? nullptr : &*it;
}

WindowRecord* HeadlessBackend::find(std::string_view label) {
    return const_cast<WindowRecord*>(std::as_const(*this).find(label));
}

std::optional<Monitor> HeadlessBackend::monitor_of(const WindowRecord& w) const {
    if (monitors_.empty()) return std::nullopt;
    for (const auto& m : monitors_) {
        double x = w.position.x * m.scale_factor, y = w.position.y * m.scale_factor;
        if (x >= m.position.x && x < m.position.x + m.size.width && y >= m.position.y &&
            y < m.position.y + m.size.height)
            return m;
    }
    return monitors_.front();
}

void HeadlessBackend::notify(std::string_view label, WindowEventKind kind) {
    if (app_) app_->dispatch_window_event(WindowEvent{std::string(label), kind});
}

std::expected<void, std::string> HeadlessBackend::create_window(const WindowDef& def) {
    {
        std::lock_guard lock(mutex_);
        if (find(def.label))
            return std::unexpected("a window with label `" + def.label + "` already exists");
        WindowRecord w;
        w.def = def;
        w.size = {def.width, def.height};
        w.visible = def.visible;
        w.focused = def.visible && def.focus;
        w.always_on_top = def.always_on_top;
        w.always_on_bottom = def.always_on_bottom;
        if (def.position) {
            w.position = *def.position;
        } else if (def.center && !monitors_.empty()) {
            const Monitor& m = monitors_.front();
            w.position = {
                m.position.x / m.scale_factor + (m.size.width / m.scale_factor - w.size.width) / 2,
                m.position.y / m.scale_factor +
                    (m.size.height / m.scale_factor - w.size.height) / 2};
        }
        windows_.push_back(std::move(w));
    }
    return {};
}

bool HeadlessBackend::has_window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return find(label) != nullptr;
}

std::vector<std::string> HeadlessBackend::window_labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& w : windows_) labels.push_back(w.def.label);
    return labels;
}

void HeadlessBackend::close_window(std::string_view label) {
    bool closed = false;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(windows_.begin(), windows_.end(),
                               [&](const WindowRecord& w) { return w.def.label == label; });
        if (it != windows_.end()) {
            windows_.erase(it);
            closed = true;
        }
    }
    if (closed) notify(label, WindowEventKind::Destroyed);
}

void HeadlessBackend::show_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (auto* w = find(label)) w->visible = true;
}

void HeadlessBackend::hide_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (auto* w = find(label)) w->visible = false, w->focused = false;
}

void HeadlessBackend::focus_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    for (auto& w : windows_) w.focused = false;
    if (auto* w = find(label)) w->focused = true, ++w->focus_requests;
}

void HeadlessBackend::unminimize_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (auto* w = find(label)) ++w->unminimize_requests;
}

void HeadlessBackend::center_window(std::string_view label) {
    {
        std::lock_guard lock(mutex_);
        auto* w = find(label);
        if (!w) return;
        auto m = monitor_of(*w);
        if (!m) return;
        double f = m->scale_factor;
        w->position = {m->work_position.x / f + (m->work_size.width / f - w->size.width) / 2,
                       m->work_position.y / f + (m->work_size.height / f - w->size.height) / 2};
    }
    notify(label, WindowEventKind::Moved);
}

bool HeadlessBackend::is_window_visible(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto* w = find(label);
    return w && w->visible;
}

void HeadlessBackend::set_position(std::string_view label, LogicalPosition pos) {
    {
        std::lock_guard lock(mutex_);
        auto* w = find(label);
        if (!w) return;
        w->position = pos;
    }
    notify(label, WindowEventKind::Moved);
}

void HeadlessBackend::set_size(std::string_view label, LogicalSize size) {
    {
        std::lock_guard lock(mutex_);
        auto* w = find(label);
        if (!w) return;
        w->size = size;
    }
    notify(label, WindowEventKind::Resized);
}

std::optional<PhysicalPosition> HeadlessBackend::outer_position(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto* w = find(label);
    if (!w) return std::nullopt;
    double f =
        monitor_of(*w).transform([](const Monitor& m) { return m.scale_factor; }).value_or(1.0);
    return PhysicalPosition{static_cast<int>(std::lround(w->position.x * f)),
                            static_cast<int>(std::lround(w->position.y * f))};
}

std::optional<PhysicalSize> HeadlessBackend::inner_size(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto* w = find(label);
    if (!w) return std::nullopt;
    double f =
        monitor_of(*w).transform([](const Monitor& m) { return m.scale_factor; }).value_or(1.0);
    return PhysicalSize{static_cast<int>(std::lround(w->size.width * f)),
                        static_cast<int>(std::lround(w->size.height * f))};
}

double HeadlessBackend::scale_factor(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto* w = find(label);
    if (!w) return 1.0;
    return monitor_of(*w).transform([](const Monitor& m) { return m.scale_factor; }).value_or(1.0);
}

std::optional<Monitor> HeadlessBackend::current_monitor(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto* w = find(label);
    if (!w) return std::nullopt;
    return monitor_of(*w);
}

std::optional<Monitor> HeadlessBackend::primary_monitor() const {
    std::lock_guard lock(mutex_);
    if (monitors_.empty()) return std::nullopt;
    return monitors_.front();
}

void HeadlessBackend::set_always_on_top(std::string_view label, bool on) {
    std::lock_guard lock(mutex_);
    if (auto* w = find(label)) w->always_on_top = on;
}

void HeadlessBackend::set_always_on_bottom(std::string_view label, bool on) {
    std::lock_guard lock(mutex_);
    if (auto* w = find(label)) w->always_on_bottom = on;
}

std::vector<Monitor> HeadlessBackend::monitors() const {
    std::lock_guard lock(mutex_);
    return monitors_;
}

void HeadlessBackend::set_ignore_cursor_events(std::string_view label, bool ignore) {
    std::lock_guard lock(mutex_);
    if (auto* w = find(label)) {
        w->ignore_cursor_events = ignore;
        w->input_shape.reset();
    }
}

void HeadlessBackend::set_input_shape(std::string_view label, const std::vector<InputRect>& rects) {
    std::lock_guard lock(mutex_);
    if (auto* w = find(label)) {
        w->ignore_cursor_events = true;
        w->input_shape = rects;
    }
}

void HeadlessBackend::start_dragging(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (auto* w = find(label)) ++w->drag_starts;
}

std::string HeadlessBackend::theme(std::string_view) const {
    std::lock_guard lock(mutex_);
    return theme_;
}

// ---- events, tray, shortcuts ----------------------------------------------------------------

void HeadlessBackend::record_change(MenuChange change) {
    tray_.changes.push_back(std::move(change));
    if (tray_.changes.size() > event_limit_)
        tray_.changes.erase(tray_.changes.begin(),
                            tray_.changes.begin() + (tray_.changes.size() - event_limit_));
}

void HeadlessBackend::emit(std::string_view label, std::string_view event, const Json& payload) {
    StoredEvent stored{std::string(label), std::string(event), to_compact(payload)};
    const std::size_t bytes = stored.label.size() + stored.event.size() + stored.payload.size();
    std::lock_guard lock(mutex_);
    if (event_limit_ == 0) return;
    events_.push_back(std::move(stored));
    events_total_bytes_ += bytes;
    while (events_.size() > 1 &&
           (events_.size() > event_limit_ || events_total_bytes_ > kEventBytesLimit)) {
        const StoredEvent& oldest = events_.front();
        events_total_bytes_ -= oldest.label.size() + oldest.event.size() + oldest.payload.size();
        events_.pop_front();
    }
}

void HeadlessBackend::set_tray(const TrayDef& tray) {
    std::lock_guard lock(mutex_);
    tray_.tray = tray;
    tray_.title = tray.title;
    tray_.tooltip = tray.tooltip;
}

void HeadlessBackend::set_tray_title(const std::string& title) {
    std::lock_guard lock(mutex_);
    tray_.title = title;
}

void HeadlessBackend::set_tray_tooltip(const std::string& tooltip) {
    std::lock_guard lock(mutex_);
    tray_.tooltip = tooltip;
}

void HeadlessBackend::set_menu_item_text(std::string_view id, const std::string& text) {
    std::lock_guard lock(mutex_);
    record_change({std::string(id), MenuChange::Kind::Text, text, false});
}

void HeadlessBackend::set_menu_item_checked(std::string_view id, bool checked) {
    std::lock_guard lock(mutex_);
    record_change({std::string(id), MenuChange::Kind::Checked, {}, checked});
}

void HeadlessBackend::set_menu_item_enabled(std::string_view id, bool enabled) {
    std::lock_guard lock(mutex_);
    record_change({std::string(id), MenuChange::Kind::Enabled, {}, enabled});
}

std::expected<void, std::string> HeadlessBackend::register_shortcut(
    const std::string& accelerator, std::function<void()> on_press) {
    std::lock_guard lock(mutex_);
    if (auto it = refused_shortcuts_.find(accelerator); it != refused_shortcuts_.end()) {
        auto error = std::move(it->second);
        refused_shortcuts_.erase(it);
        return std::unexpected(std::move(error));
    }
    shortcuts_.emplace_back(accelerator, std::move(on_press));
    return {};
}

// ---- desktop services -----------------------------------------------------------------------

void HeadlessBackend::choose_file(const FileChooserDef& def, std::function<void(ChosenFile)> done) {
    ChosenFile answer;
    {
        std::lock_guard lock(mutex_);
        if (chooser_requests_.size() < kEventLimit) chooser_requests_.push_back(def);
        answer = chosen_file_;
    }
    done(std::move(answer));
}

void HeadlessBackend::read_clipboard_text(std::function<void(ClipboardText)> done) {
    ClipboardText answer;
    {
        std::lock_guard lock(mutex_);
        answer = clipboard_;
    }
    done(std::move(answer));
}

void HeadlessBackend::set_window_icons(const std::vector<std::string>& pngs) {
    std::lock_guard lock(mutex_);
    window_icons_ = pngs;
}

std::vector<std::string> HeadlessBackend::window_icons() const {
    std::lock_guard lock(mutex_);
    return window_icons_;
}

std::expected<void, std::string> HeadlessBackend::write_clipboard_text(const std::string& text) {
    std::lock_guard lock(mutex_);
    clipboard_ = text;
    return {};
}

std::expected<void, std::string> HeadlessBackend::write_clipboard_image(const std::string& png) {
    std::lock_guard lock(mutex_);
    if (clipboard_image_error_) return std::unexpected(*clipboard_image_error_);
    clipboard_image_ = png;
    return {};
}

std::expected<void, std::string> HeadlessBackend::reveal_item(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (reveal_error_) return std::unexpected(*reveal_error_);
    if (revealed_.size() < kEventLimit) revealed_.push_back(path);
    return {};
}

std::expected<void, std::string> HeadlessBackend::open_url(const std::string& url) {
    std::lock_guard lock(mutex_);
    if (open_url_error_) return std::unexpected(*open_url_error_);
    if (opened_urls_.size() < kEventLimit) opened_urls_.push_back(url);
    return {};
}

// ---- records and test drivers ---------------------------------------------------------------

std::optional<WindowRecord> HeadlessBackend::window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto* w = find(label);
    if (!w) return std::nullopt;
    return *w;
}

std::vector<EventRecord> HeadlessBackend::events() const {
    std::lock_guard lock(mutex_);
    std::vector<EventRecord> out;
    out.reserve(events_.size());
    for (const auto& e : events_)
        out.push_back({e.label, e.event, Json::parse(e.payload, nullptr, false)});
    return out;
}

void HeadlessBackend::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
    events_total_bytes_ = 0;
}

TrayRecord HeadlessBackend::tray() const {
    std::lock_guard lock(mutex_);
    return tray_;
}

std::vector<std::string> HeadlessBackend::shortcuts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [accelerator, _] : shortcuts_) out.push_back(accelerator);
    return out;
}

std::vector<FileChooserDef> HeadlessBackend::chooser_requests() const {
    std::lock_guard lock(mutex_);
    return chooser_requests_;
}

std::vector<std::string> HeadlessBackend::revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
}

std::vector<std::string> HeadlessBackend::opened_urls() const {
    std::lock_guard lock(mutex_);
    return opened_urls_;
}

void HeadlessBackend::set_chosen_file(ChosenFile answer) {
    std::lock_guard lock(mutex_);
    chosen_file_ = std::move(answer);
}

void HeadlessBackend::set_clipboard_text(ClipboardText answer) {
    std::lock_guard lock(mutex_);
    clipboard_ = std::move(answer);
}

std::optional<std::string> HeadlessBackend::clipboard_image() const {
    std::lock_guard lock(mutex_);
    return clipboard_image_;
}

void HeadlessBackend::refuse_clipboard_image(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    clipboard_image_error_ = std::move(error);
}

void HeadlessBackend::refuse_reveal(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    reveal_error_ = std::move(error);
}

void HeadlessBackend::refuse_open_url(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    open_url_error_ = std::move(error);
}

void HeadlessBackend::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
}

void HeadlessBackend::set_theme(std::string theme) {
    std::lock_guard lock(mutex_);
    theme_ = std::move(theme);
}

void HeadlessBackend::refuse_shortcut(const std::string& accelerator, std::string error) {
    std::lock_guard lock(mutex_);
    refused_shortcuts_[accelerator] = std::move(error);
}

bool HeadlessBackend::press_shortcut(const std::string& accelerator) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [acc, fn] : shortcuts_)
            if (acc == accelerator) handler = fn;
    }
    if (!handler) return false;
    post_to_main(std::move(handler));
    return true;
}

}  // namespace nimbalo::shell::headless
