// The peer of bench/bridge.py: the engine's own page-to-native round trip in a minimal WebKitGTK
// program. One window with one web view on an empty page, and two message handlers:
//   "reply": answers each message through the message's reply (the launcher's transport), and
//   "eval":  answers each message by evaluating `__peerAnswer(id)` in the page.
// Neither parses the message: an answer is a constant text, like a command that returns "linux".
//
// The bench drives it through standard input, one JSON line a script: {"script": S, "args": [...]}.
// S runs as a function body with `arguments` = args followed by a `done` callback; what it passes
// to `done` is printed as one JSON line on standard output. The first line out is "ready", once
// the page has loaded. Ends when its input ends.
//
// Build: g++ -O2 -std=c++20 bridge_peer.cpp $(pkg-config --cflags --libs webkit2gtk-4.1)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kAnswer = "[true,\"linux\"]";

// The page's side: `__peer.reply(text)` and `__peer.eval(text)` each give a promise of the
// answer text; `__peerDone(value)` hands a result back to the bench.
constexpr const char* kPageScript = R"JS(
(function () {
  var replyHandler = window.webkit.messageHandlers.reply;
  var evalHandler = window.webkit.messageHandlers.eval;
  var resultHandler = window.webkit.messageHandlers.result;
  var pending = new Map();
  var nextId = 1;
  window.__peerAnswer = function (id, text) {
    var resolve = pending.get(id);
    pending.delete(id);
    if (resolve) resolve(text);
  };
  window.__peer = {
    reply: function (text) { return replyHandler.postMessage(text); },
    eval: function (text) {
      return new Promise(function (resolve) {
        var id = nextId++;
        pending.set(id, resolve);
        evalHandler.postMessage(id + " " + text);
      });
    }
  };
  window.__peerDone = function (value) { resultHandler.postMessage(JSON.stringify(value === undefined ? null : value)); };
})();
)JS";

struct Peer {
  WebKitWebView* view = nullptr;
  bool loaded = false;
};

gboolean on_reply_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), kAnswer);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_eval_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  // "<id> <message>": only the id is needed for the answer.
  const char* blank = std::strchr(text, ' ');
  std::string id(text, blank ? static_cast<size_t>(blank - text) : std::strlen(text));
  g_free(text);
  std::string script = "__peerAnswer(" + id + ",'" + kAnswer + "')";
  webkit_web_view_evaluate_javascript(peer->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void on_result_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
}

// A JSON string literal of `text`, for the page's evaluation of the bench's line.
std::string run_script_for(const std::string& line) {
  // The line is a JSON object; the page takes it apart itself.
  std::string quoted = "'";
  for (char c : line) {
    if (c == '\\' || c == '\'') quoted += '\\';
    if (c == '\n') {
      quoted += "\\n";
      continue;
    }
    quoted += c;
  }
  quoted += "'";
  return "(function () { var job = JSON.parse(" + quoted +
         "); var args = job.args || []; args.push(__peerDone);"
         " (new Function(job.script)).apply(null, args); })();";
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  gchar* line = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (line != nullptr) {
    std::string text(line, length);
    g_free(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) {
      std::string script = run_script_for(text);
      webkit_web_view_evaluate_javascript(peer->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }
  return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  if (event != WEBKIT_LOAD_FINISHED || peer->loaded) return;
  peer->loaded = true;
  std::printf("\"ready\"\n");
  std::fflush(stdout);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, peer);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Peer peer;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::reply", G_CALLBACK(on_reply_message), &peer);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "reply", nullptr);
  g_signal_connect(content, "script-message-received::eval", G_CALLBACK(on_eval_message), &peer);
  webkit_user_content_manager_register_script_message_handler(content, "eval");
  g_signal_connect(content, "script-message-received::result", G_CALLBACK(on_result_message), &peer);
  webkit_user_content_manager_register_script_message_handler(content, "result");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 720);
  peer.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(peer.view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(peer.view, "load-changed", G_CALLBACK(on_load_changed), &peer);
  webkit_web_view_load_html(peer.view, "<!doctype html><html><head><title>peer</title></head><body></body></html>",
                            "http://peer.invalid/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
