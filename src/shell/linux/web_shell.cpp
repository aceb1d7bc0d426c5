/*
 * Opens one GTK window around a WebKit web view and runs the main loop until the window is
 * destroyed or start-up fails. A page message enters through on_script_message, is checked against
 * the page's address and the run's key, and becomes a window drag, a resize or a CommandCall for
 * route_page_call. Answers and events go back through the outbox, which drain_outbox empties into
 * the page from the main loop. One heap-allocated Shell links the callbacks and carries the
 * failure text that run_web_shell returns.
 */
#include "shell/web_shell.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/environment.hpp"
#include "shell/bridge.hpp"
#include "shell/call_router.hpp"
#include "shell/content_policy.hpp"

namespace tarnwick::shell {
namespace {

// The last button press over the web view. GTK wants its button, root coordinates and time to
// start a move or resize, but the page asks for one in a later message, when the event itself is
// gone.
struct PointerPress {
    bool down = false;
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = 0;
};

// The one window's state. It lives as long as the process: answers and events may still be on
// their way from worker threads when the loop ends.
struct Shell {
    // Borrowed from the caller of run_web_shell; callbacks read it while the loop runs, so it must
    // outlive the loop.
    const shell::AppContext* context = nullptr;
    WebShellOptions options;
    shell::PluginSet plugins;
    // Handed to the page by the injected bridge script and passed to read_bridge_message for each
    // incoming message.
    std::string key;
    // This and view are set by create_window and become null again when the window is destroyed,
    // so code that can run later has to test them.
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::unique_ptr<shell::PageOutbox> outbox;
    EventSink app;
    PointerPress press;
    bool minimized = false;
    // Goes from false to true once and is not reset; it decides whether a lost web process means a
    // reload or a failed start.
    bool page_shown = false;
    // Text here when the loop ends turns the run into a failure; empty means the window was closed
    // normally.
    std::string failure;
};

// Runs on the main loop as an idle callback queued by the outbox's wake function. The script is
// taken even when the view is gone, so output that arrives after the window is destroyed is
// dropped.
gboolean drain_outbox(gpointer data) {
    auto* self = static_cast<Shell*>(data);
    // Each evaluation is a message to the web process and a script compiled on its own: a game's
    // burst of lines, one per event, would cost that thousands of times a second.
    const auto script = self->outbox->take_as_one_script();
    if (self->view && !script.empty())
        webkit_web_view_evaluate_javascript(self->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    // One run for each wake; the next wake adds a new idle source.
    return G_SOURCE_REMOVE;
}

// Takes over the error: the message is copied before the error is freed. Only the local pointer is
// cleared, so the caller must not use its own pointer afterwards.
std::string gerror_text(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// Passes when the arguments are no object or the label is missing, null or "main". A label of
// another type, such as 7, fails just as another name does.
Result<void> check_window_label(const CommandCall& call) {
    const auto& args = call.payload.value;
    const auto label = args.is_object() ? args.find("label") : args.end();
    if (label == args.end() || label->is_null()) return {};
    if (!label->is_string() || label->get_ref<const std::string&>() != "main") return fail("window not found");
    return {};
}

// Window commands act on the one window, named "main" by the page (the label may be left out).
void add_window_command(Shell* self, const char* name, std::function<std::string(Shell*)> action) {
    // The handler keeps the bare self pointer, which works because Shell is not freed. The action
    // must return JSON text, such as null, true or a quoted string, because that text is the
    // answer.
    self->plugins.handlers[name] = [self, action = std::move(action)](CommandCall call) {
        if (auto label = check_window_label(call); !label) {
            call.responder.reject(label.error());
            return;
        }
        // A call can still arrive after the destroy handler has cleared the pointer; the actions
        // use the window without a test of their own.
        if (!self->window) {
            call.responder.reject("window not found");
            return;
        }
        call.responder.resolve(action(self));
    };
}

void toggle_maximize(Shell* self) {
    if (gtk_window_is_maximized(self->window)) gtk_window_unmaximize(self->window);
    else gtk_window_maximize(self->window);
}

Result<void> open_with_default_handler(const std::string& uri) {
    GError* error = nullptr;
    // On failure GLib allocates the error, and gerror_text both reads and frees it.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return fail(fmt::format("Failed to open url {}: {}", uri, gerror_text(error)));
    return {};
}

// Keeps the answer and the fallback folder alive across the asynchronous file manager call.
// Allocated in reveal_item and deleted by finish_reveal.
struct PendingReveal {
    Responder responder;
    std::string folder_uri;
};

// The desktop's file manager selected the item, or (where none answers) the folder is opened
// with the default handler instead.
void finish_reveal(PendingReveal* pending, bool shown) {
    // False covers a missing session bus, an error reply and a timeout alike. Each path below
    // answers once and deletes pending, so this function must run exactly once for each
    // PendingReveal.
    if (!shown) {
        if (auto opened = open_with_default_handler(pending->folder_uri); !opened) {
            pending->responder.reject(opened.error());
            delete pending;
            return;
        }
    }
    pending->responder.resolve("null");
    delete pending;
}

void reveal_item(CommandCall call) {
    auto path = shell::plugin_text_argument(call, "path");
    if (!path) {
        call.responder.reject(path.error());
        return;
    }
    GFile* file = g_file_new_for_path(path->c_str());
    // A relative path would be resolved against the process's working directory, so it is refused
    // even if something exists there.
    if (!g_path_is_absolute(path->c_str()) || !g_file_query_exists(file, nullptr)) {
        g_object_unref(file);
        call.responder.reject(fmt::format("Failed to reveal {}: no such file or folder", *path));
        return;
    }
    char* uri = g_file_get_uri(file);
    GFile* parent = g_file_get_parent(file);
    // The root folder has no parent, so for "/" the fallback opens the item itself. Both branches
    // allocate, which lets one g_free below serve either.
    char* parent_uri = parent ? g_file_get_uri(parent) : g_strdup(uri);
    // The responder and the folder's address are copied here, so the local strings can be freed
    // while the call is still under way.
    auto* pending = new PendingReveal{call.responder, parent_uri};
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        finish_reveal(pending, false);
    } else {
        const char* uris[] = {uri, nullptr};
        // In "(^ass)", ^as takes the null-terminated array of addresses and s the start-up id,
        // left empty. The call waits at most 5000 milliseconds for a reply and does not block the
        // main loop meanwhile.
        g_dbus_connection_call(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GError* call_error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call_error);
                g_clear_error(&call_error);
                if (reply) g_variant_unref(reply);
                // The reply has already been released; the pointer is only compared with null to
                // learn whether the call succeeded.
                finish_reveal(static_cast<PendingReveal*>(data), reply != nullptr);
            },
            pending);
        // The call in progress holds its own reference to the connection.
        g_object_unref(bus);
    }
    g_free(parent_uri);
    if (parent) g_object_unref(parent);
    g_free(uri);
    g_object_unref(file);
}

// Turns plain text into a JSON string with quotes and escapes, so a title of My "App" becomes "My
// \"App\"". The text must be valid UTF-8, since dump throws otherwise.
std::string json_text(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// Fills the table that route_page_call looks in. It reads the context and the options, so both
// must be set in Shell first.
void add_core_plugins(Shell* self) {
    shell::add_event_plugin(self->plugins);
    shell::add_opener_url_plugin(self->plugins, open_with_default_handler);
    self->plugins.handlers["plugin:opener|reveal_item_in_dir"] = reveal_item;

    add_window_command(self, "plugin:window|minimize", [](Shell* s) {
        gtk_window_iconify(s->window);
        return std::string("null");
    });
    add_window_command(self, "plugin:window|toggle_maximize", [](Shell* s) {
        toggle_maximize(s);
        return std::string("null");
    });
    add_window_command(self, "plugin:window|internal_toggle_maximize", [](Shell* s) {
        toggle_maximize(s);
        return std::string("null");
    });
    add_window_command(self, "plugin:window|close", [](Shell* s) {
        gtk_window_close(s->window);
        return std::string("null");
    });
    add_window_command(self, "plugin:window|is_maximized",
                       [](Shell* s) { return std::string(gtk_window_is_maximized(s->window) ? "true" : "false"); });
    add_window_command(self, "plugin:window|is_minimized",
                       [](Shell* s) { return std::string(s->minimized ? "true" : "false"); });
    add_window_command(self, "plugin:window|is_focused",
                       [](Shell* s) { return std::string(gtk_window_is_active(s->window) ? "true" : "false"); });
    add_window_command(self, "plugin:window|is_decorated",
                       [](Shell* s) { return std::string(gtk_window_get_decorated(s->window) ? "true" : "false"); });
    add_window_command(self, "plugin:window|title",
                       [](Shell* s) { return json_text(gtk_window_get_title(s->window)); });

    // A copy, which each of the three handlers below captures for itself.
    const auto identity = self->context->identity;
    self->plugins.handlers["plugin:app|name"] = [identity](CommandCall call) {
        call.responder.resolve(json_text(identity.product_name));
    };
    self->plugins.handlers["plugin:app|version"] = [identity](CommandCall call) {
        call.responder.resolve(json_text(identity.version));
    };
    self->plugins.handlers["plugin:app|identifier"] = [identity](CommandCall call) {
        call.responder.resolve(json_text(identity.identifier));
    };

    // Added last, so an extra handler with the same name replaces the one registered above.
    for (auto& [name, handler] : self->options.extra_plugins.handlers) self->plugins.handlers[name] = handler;
    self->plugins.extra_grants = self->options.extra_plugins.extra_grants;
}

// Checks go from cheap to specific: the page's address, the value's type, then the message and its
// key. A message that fails one of them is dropped without an answer.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    // Only the embedded page (or, in a development build, the development server) may talk to
    // the shell, and only with this run's key, which the shell gives the main frame alone.
    const char* uri = webkit_web_view_get_uri(self->view);
    if (!uri || !shell::page_uri_trusted(uri, self->context->dev_server_url)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    // The string belongs to this function, so it is freed as soon as the message has been read
    // from it.
    char* text = jsc_value_to_string(value);
    auto message = shell::read_bridge_message(text ? text : "", self->key);
    g_free(text);
    if (!message) return;

    switch (message->kind) {
        case BridgeMessageKind::invoke: {
            // A refused call still carries its id, so the page gets a rejection instead of waiting
            // for an answer; no handler is reached.
            if (message->refusal) {
                shell::make_responder(*self->outbox, message->id).reject(std::move(*message->refusal));
                break;
            }
            CommandCall call;
            call.name = std::move(message->command);
            call.payload.value = std::move(message->args);
            // Gives the handler a way to send events to the page besides its one answer.
            call.app = self->app;
            // Binds the answer to the id the page sent, which is how the page matches it to the
            // waiting call.
            call.responder = shell::make_responder(*self->outbox, message->id);
            shell::route_page_call(self->plugins, self->options.dispatch, std::move(call));
            break;
        }
        case BridgeMessageKind::drag:
            // The message arrives after the press, and the button may have been released by then;
            // a move begun without a held button would have no release to end it.
            if (self->press.down && self->press.button == GDK_BUTTON_PRIMARY)
                gtk_window_begin_move_drag(self->window, static_cast<gint>(self->press.button), self->press.x_root,
                                           self->press.y_root, self->press.time);
            break;
        case BridgeMessageKind::drag_double_click: toggle_maximize(self); break;
        case BridgeMessageKind::resize: {
            // Maps the page's compass names to GDK's edges. A name outside the table matches
            // nothing, and the message has no effect.
            static constexpr std::pair<std::string_view, GdkWindowEdge> kEdges[] = {
                {"n", GDK_WINDOW_EDGE_NORTH}, {"ne", GDK_WINDOW_EDGE_NORTH_EAST},
                {"e", GDK_WINDOW_EDGE_EAST},  {"se", GDK_WINDOW_EDGE_SOUTH_EAST},
                {"s", GDK_WINDOW_EDGE_SOUTH}, {"sw", GDK_WINDOW_EDGE_SOUTH_WEST},
                {"w", GDK_WINDOW_EDGE_WEST},  {"nw", GDK_WINDOW_EDGE_NORTH_WEST}};
            // A maximized window keeps its size, so its edges do not start a resize.
            if (!self->press.down || gtk_window_is_maximized(self->window)) break;
            for (const auto& [name, edge] : kEdges) {
                if (name == message->edge)
                    gtk_window_begin_resize_drag(self->window, edge, static_cast<gint>(self->press.button),
                                                 self->press.x_root, self->press.y_root, self->press.time);
            }
            break;
        }
    }
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    // GDK reports a double click as an extra event of another type after the plain presses; only
    // plain presses are recorded.
    if (event->type == GDK_BUTTON_PRESS) {
        self->press = PointerPress{true, event->button, static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time};
    }
    // FALSE lets the web view handle the event too, so the page still sees its clicks.
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
    // The release of any button ends the press. The other fields keep their old values, so they
    // count only while down is true.
    static_cast<Shell*>(data)->press.down = false;
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // Remembered here because GTK 3 offers no query for the iconified state; the is_minimized
    // command answers from this field.
    static_cast<Shell*>(data)->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

// Answers requests for the page's own scheme from the embedded file table. Each path finishes the
// request exactly once, with an error or with a full response.
void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = shell::serve_page_file(self->context->page_files, path ? path : "/");
    if (!served) {
        // WebKit takes a copy of the error, so this one is freed here.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const auto size = static_cast<gssize>(served->bytes.size());
    // Copies the file's bytes, so the response does not depend on served, which ends with this
    // function.
    GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // An empty option selects the policy of this build; a non-empty one replaces it as a whole.
    const std::string& policy = self->options.content_security_policy.empty()
                                    ? shell::shipped_page_content_security_policy()
                                    : self->options.content_security_policy;
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response holds the stream and the stream holds the bytes, so these calls give up only
    // the local references.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// TRUE tells WebKit that the decision was made here; FALSE leaves the remaining kinds, such as
// responses, to its default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* self = static_cast<Shell*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            // The page never leaves its own origin; outside addresses go through the link opener.
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = webkit_uri_request_get_uri(request);
            // With a development server set, page_uri_trusted is given its address as well, the
            // same test that on_script_message applies to senders.
            if (uri && shell::page_uri_trusted(uri, self->context->dev_server_url))
                webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
        default: return FALSE;
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Earlier load stages are ignored, so a web process that ends during the first load still
    // counts as a failed start.
    if (event == WEBKIT_LOAD_FINISHED) static_cast<Shell*>(data)->page_shown = true;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    if (self->page_shown) {
        // A crash after the page was up: show the page again rather than leave a blank window.
        webkit_web_view_reload(self->view);
        return;
    }
    self->failure = fmt::format("Failed to setup app: the web view's process ended ({})",
                                reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory");
    // Only ends the loop; run_web_shell then finds the failure text and returns it.
    gtk_main_quit();
}

// Hands the automation session the existing view instead of a new one, so it drives the same page
// the window shows.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    // The temporary string supplies the terminating null the C call needs, and WebKit copies the
    // name before it goes away.
    webkit_application_info_set_name(info, std::string(self->context->identity.package_name).c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

// An icon that is empty or cannot be decoded leaves the window without one; start-up goes on.
void set_window_icon(GtkWindow* window, std::string_view png) {
    if (png.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                                 nullptr);
    // Closed even after a failed write, because a loader must be closed before its last reference
    // is dropped.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (written && closed) {
        // The loader owns the picture and the window takes its own reference, so releasing the
        // loader below does not remove the icon.
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
    }
    g_object_unref(loader);
}

// The page's ground colour (its body's background in index.html).
constexpr std::string_view kPageGround = "#050507";

// Gives the colour in the 0 to 1 range WebKit expects: #050507 becomes 5/255, about 0.02, for red
// and green, 7/255, about 0.027, for blue, and full opacity.
GdkRGBA page_ground() {
    GdkRGBA colour{};
    gdk_rgba_parse(&colour, std::string(kPageGround).c_str());
    return colour;
}

// Covers the window itself, while page_ground covers the web view inside it. The provider is
// attached to this widget's style context alone, which keeps its own reference.
void paint_window_ground(GtkWidget* window) {
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = fmt::format("window {{ background-color: {}; }}", kPageGround);
    if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr))
        gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

// Sets up the scheme, the bridge, the view and the window in that order and starts the load last,
// since loading needs everything before it. A failure is returned as text for the caller to store.
Result<void> create_window(Shell* self) {
    const auto& config = self->context->window;
    // A development server replaces the embedded page. Otherwise a configured url of index.html
    // becomes the page origin followed by /index.html.
    const std::string start_uri = !self->context->dev_server_url.empty()
                                      ? std::string(self->context->dev_server_url)
                                      : fmt::format("{}/{}", shell::kPageOrigin, config.url);
    // Looks the start file up before WebKit is involved, so a missing file is reported as a failed
    // start instead of an empty window.
    if (self->context->dev_server_url.empty() &&
        !shell::serve_page_file(self->context->page_files, std::string(config.url)))
        return fail(fmt::format("Failed to setup app: the page file {} is not embedded", config.url));

    WebKitWebContext* web_context = webkit_web_context_get_default();
    if (self->options.allow_automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), self);
    }
    // Must precede the load, which requests its first file through this scheme. No destroy
    // callback is given for self because Shell lives as long as the process.
    webkit_web_context_register_uri_scheme(web_context, std::string(shell::kPageScheme).c_str(), on_page_request, self,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // Makes WebKit treat the scheme as a secure origin, as it does https; the next call lets it
    // take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(shell::kPageScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(shell::kPageScheme).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge script comes first, so the optional start script can rely on it. Both run in the
    // top frame before the page's own scripts, and frames inside the page do not receive the key.
    for (const std::string& script :
         {shell::injected_bridge_script(self->key, self->context->dev_server_url), self->options.page_start_script}) {
        if (script.empty()) continue;
        WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                               nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
    }
    const std::string channel(shell::kMessageChannel);
    // Connected before the channel is registered, so no message can arrive without a listener. The
    // part after the colons limits the signal to this channel.
    g_signal_connect(content, ("script-message-received::" + channel).c_str(), G_CALLBACK(on_script_message), self);
    if (!webkit_user_content_manager_register_script_message_handler(content, channel.c_str()))
        return fail("Failed to setup app: the bridge's message channel could not be registered");

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The inspector and the copying of console messages to standard output are on only with a
    // development server.
    const bool development = !self->context->dev_server_url.empty();
    webkit_settings_set_enable_developer_extras(settings, development);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, development);
    // Composited drawing goes through OpenGL, which a machine without a GPU (or an X server without
    // GL, as in the tests) emulates on the CPU at a cost of seconds before the first frame; the
    // page's own drawing is cheap enough without it.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // The context, content manager and automation flag can be set only at construction, hence
    // g_object_new with properties.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              self->options.allow_automation ? TRUE : FALSE, nullptr));
    // The view holds its own references from here on.
    g_object_unref(settings);
    g_object_unref(content);
    if (!view) return fail("Failed to setup app: the web view could not be created");
    // Stored before the load starts, because on_script_message and drain_outbox reach the view
    // through Shell.
    self->view = view;
    // Until the page paints, the window shows the page's own ground instead of a light one.
    const GdkRGBA ground = page_ground();
    webkit_web_view_set_background_color(view, &ground);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), self);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), self);
    // Connected to the view, not the window, because the view covers the window and receives the
    // pointer events.
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), self);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), self);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    self->window = GTK_WINDOW(window);
    gtk_window_set_title(self->window, std::string(config.title).c_str());
    gtk_window_set_default_size(self->window, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    // The flag tells GTK that only the minimum width and height in hints are filled in.
    gtk_window_set_geometry_hints(self->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(self->window, config.decorations);
    gtk_window_set_resizable(self->window, config.resizable);
    set_window_icon(self->window, self->context->window_icon_png);
    paint_window_ground(window);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), self);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* shell_state = static_cast<Shell*>(data);
                         // Cleared before the loop ends, so a late outbox drain or window command
                         // finds null instead of a destroyed widget.
                         shell_state->view = nullptr;
                         shell_state->window = nullptr;
                         gtk_main_quit();
                     }),
                     self);

    webkit_web_view_load_uri(view, start_uri.c_str());
    if (config.visible) gtk_widget_show_all(window);
    // Also works on a window not yet shown: GTK remembers the request until it is.
    if (config.maximized) gtk_window_maximize(self->window);
    return {};
}

}  // namespace

// Prepares the process, then Shell, then enters the loop, and returns when the loop ends. An error
// before the loop is returned directly; one inside it comes back through Shell's failure text.
Result<void> run_web_shell(const shell::AppContext& context, WebShellOptions options) {
    // Set before GTK starts, since GDK derives the window's class name from the program name.
    g_set_prgname(std::string(context.identity.package_name).c_str());
    g_set_application_name(std::string(context.identity.product_name).c_str());
    // The window draws without OpenGL (see the web view's settings), yet GTK picks its GL visuals
    // when it opens the display and the web view probes for GPU buffer sharing, each loading the
    // system's OpenGL stack: on a machine without a GPU that is Mesa's software renderer and LLVM,
    // about a tenth of a second before the first frame. A value the user set is kept.
    platform::set_environment_default("GDK_GL", "disable");
    // Both variables must be in place before GTK starts, and the web process inherits them when it
    // is launched.
    platform::set_environment_default("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // Unlike gtk_init, this returns false instead of ending the process, so the caller gets a
    // message. With DISPLAY set to :0 it ends in "cannot open display :0".
    if (!gtk_init_check(nullptr, nullptr)) {
        const auto display = platform::environment_variable("DISPLAY");
        return fail(
            fmt::format("error while running Tarnwick launcher: failed to initialize GTK: cannot open display{}",
                        display && !display->empty() ? fmt::format(" {}", *display) : std::string()));
    }

    // The page is dark and declares it, but the open list of a drop-down is a pop-up that GTK
    // draws itself in the desktop's theme, light by default: its dark variant matches the page.
    // Set before any window exists, so that every widget is styled dark from its first frame.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    auto key = shell::make_bridge_key();
    if (!key) return fail("error while running Tarnwick launcher: " + key.error());

    auto* self = new Shell();  // process lifetime, see Shell
    self->context = &context;
    self->options = std::move(options);
    self->key = std::move(*key);
    // The wake function only queues drain_outbox. GLib allows that from any thread, so a worker
    // can wake the outbox while the web view is touched on the main thread alone.
    self->outbox = std::make_unique<shell::PageOutbox>(
        [self] { g_idle_add_full(G_PRIORITY_DEFAULT, drain_outbox, self, nullptr); });
    self->app = shell::make_event_sink(*self->outbox);
    // Comes after the context and options are stored, because it reads both.
    add_core_plugins(self);

    // The window is created once the loop runs, as the loop's first piece of work.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) -> gboolean {
            auto* shell_state = static_cast<Shell*>(data);
            // gtk_main_quit needs a running loop, which is why a creation error can be stored here
            // and end the run at once.
            if (auto created = create_window(shell_state); !created) {
                shell_state->failure = created.error();
                gtk_main_quit();
            }
            return G_SOURCE_REMOVE;
        },
        self, nullptr);
    gtk_main();
    // Closing the window leaves the text empty, so that counts as success.
    if (!self->failure.empty()) return fail(self->failure);
    return {};
}

}  // namespace tarnwick::shell
