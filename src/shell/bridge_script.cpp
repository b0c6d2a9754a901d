/*
 * Builds the page-side bridge as text: a JavaScript function expression that bridge_script calls
 * with the invoke key and a WebKit message-handler name. The script defines window.__TARNEL__
 * once. Calls are posted as JSON text carrying the key and a numeric id, and each call's promise
 * settles from a "[ok, value]" reply text. That text arrives either through postMessage's reply or
 * through __answer, as in settle_script's script. Listeners are counted per name, so the native
 * side hears only a name's first listen and last unlisten, and __deliver fans batched event text
 * out to them.
 */
#include "shell/bridge_script.hpp"

#include "core/json.hpp"

namespace tarnel::shell {
namespace {

// The script does nothing when __TARNEL__ already exists or the named handler is absent. An
// ArrayBuffer or Uint8Array argument is sent base64-encoded in "bytes", converted in 0x8000-byte
// slices rather than one apply over the whole array. A failure to post rejects the call at once. A
// primary-button press inside a drag region, but not on a control within it, starts a window drag,
// and a double press toggles maximize. The api object is frozen and defined non-writable and
// non-configurable.
constexpr std::string_view script_body = R"JS(
(function (KEY, HANDLER) {
  "use strict";
  if (window.__TARNEL__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[HANDLER];
  if (!handler) return;
  // Everything a message is built with is taken now, before the page's own scripts run, so a
  // page that replaces these later, or adds setters or toJSON to Object.prototype, never sees
  // a message (which holds the key).
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var bare = Object.create.bind(Object, null);
  var isArray = Array.isArray;
  var SafePromise = Promise;
  var toText = String;
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();

  function toBase64(bytes) {
    var text = "";
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function invoke(cmd, args) {
    return new SafePromise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      var message = bare();
      message.cmd = toText(cmd);
      message.key = KEY;
      message.id = id;
      if (args instanceof ArrayBuffer) args = new Uint8Array(args);
      if (args instanceof Uint8Array) message.bytes = toBase64(args);
      else message.args = args === undefined ? bare() : args;
      try {
        var reply = post(stringify(message));
        // The shell answers through the message's reply; a dropped message never gets one.
        if (reply && typeof reply.then === "function") {
          reply.then(function (text) { answer(id, text); }, function () {});
        }
      } catch (e) {
        pending.delete(id);
        reject(toText(e));
      }
    });
  }

  // Each name's listeners are an array that is replaced, never changed, when one is added or
  // removed, so a dispatch runs over the array it started with: one added meanwhile waits for
  // the next event, and one removed meanwhile is marked and skipped.
  function without(list, entry) {
    var rest = [];
    for (var i = 0; i < list.length; i++) if (list[i] !== entry) rest[rest.length] = list[i];
    return rest;
  }

  // Drops `entry`; true when it was the name's last listener.
  function drop(name, entry) {
    var list = listeners.get(name);
    if (!list || entry.removed) return false;
    entry.removed = true;
    var rest = without(list, entry);
    if (rest.length > 0) {
      listeners.set(name, rest);
      return false;
    }
    listeners.delete(name);
    return true;
  }

  function listen(event, handlerFn) {
    var name = String(event);
    var list = listeners.get(name);
    var first = !list;
    var entry = { fn: handlerFn, removed: false };
    var added = first ? [] : list.slice();
    added[added.length] = entry;
    listeners.set(name, added);
    var unlisten = function () {
      if (drop(name, entry)) invoke("plugin:event|unlisten", { event: name }).catch(function () {});
    };
    if (!first) return Promise.resolve(unlisten);
    return invoke("plugin:event|listen", { event: name }).then(
      function () { return unlisten; },
      function (reason) {
        drop(name, entry);
        throw reason;
      });
  }

  function answer(id, text) {
    if (typeof text !== "string") return;
    var result;
    try {
      result = parse(text);
    } catch (e) {
      return;
    }
    if (isArray(result) && result.length === 2) settle(id, result[0] === true, result[1]);
  }

  function settle(id, ok, value) {
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(value);
  }

  function emit(event, payload) {
    var list = listeners.get(event);
    if (!list) return;
    for (var i = 0; i < list.length; i++) {
      var entry = list[i];
      if (entry.removed) continue;
      try {
        entry.fn({ event: event, payload: payload });
      } catch (e) {
        rethrowLater(e);
      }
    }
  }

  function rethrowLater(e) {
    setTimeout(function () { throw e; });
  }

  // The shell's events arrive as JSON text, ["name", [payload, ...], "name", [...], ...] (runs
  // of one name, in order), parsed here: a payload is data, so a key such as "__proto__" is an
  // ordinary key of it.
  function deliver(text) {
    if (typeof text !== "string") return;
    var runs;
    try {
      runs = parse(text);
    } catch (e) {
      return;
    }
    if (!isArray(runs)) return;
    for (var i = 0; i + 1 < runs.length; i += 2) {
      var name = toText(runs[i]);
      var payloads = runs[i + 1];
      if (!isArray(payloads)) continue;
      for (var j = 0; j < payloads.length; j++) emit(name, payloads[j]);
    }
  }

  var NO_DRAG = "button, a, input, select, textarea, label, [contenteditable], [data-tarnel-no-drag]";
  document.addEventListener("mousedown", function (e) {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    var region = e.target.closest("[data-tarnel-drag-region]");
    if (!region) return;
    var control = e.target.closest(NO_DRAG);
    if (control && region.contains(control)) return;
    e.preventDefault();
    if (e.detail === 2) invoke("plugin:window|toggle_maximize").catch(function () {});
    else if (e.detail === 1) invoke("plugin:window|start_dragging").catch(function () {});
  }, true);

  var api = Object.freeze({
    invoke: invoke,
    listen: listen,
    __settle: settle,
    __answer: answer,
    __emit: emit,
    __deliver: deliver
  });
  Object.defineProperty(window, "__TARNEL__", { value: api, writable: false, configurable: false, enumerable: false });
})
)JS";

}  // namespace

// Appending "(key, name);" turns the function expression into an immediate call. For key abc and
// handler ipc, the script ends with ("abc","ipc");.
std::string bridge_script(std::string_view key, std::string_view handler_name) {
  std::string script(script_body);
  script += "(";
  // JSON string text escapes quotes and backslashes, so each argument reaches the script as a
  // single string literal.
  script += dump_compact(Json(std::string(key)));
  script += ",";
  script += dump_compact(Json(std::string(handler_name)));
  script += ");\n";
  return script;
}

}  // namespace tarnel::shell
