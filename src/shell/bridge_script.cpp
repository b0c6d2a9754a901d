#include "shell/bridge_script.hpp"

#include "core/json.hpp"

namespace tarnel::shell {
namespace {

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

  function listen(event, handlerFn) {
    var name = String(event);
    var set = listeners.get(name);
    var first = !set;
    if (first) {
      set = new Set();
      listeners.set(name, set);
    }
    var entry = { fn: handlerFn };
    set.add(entry);
    var unlisten = function () {
      var current = listeners.get(name);
      if (!current || !current.delete(entry)) return;
      if (current.size === 0) {
        listeners.delete(name);
        invoke("plugin:event|unlisten", { event: name }).catch(function () {});
      }
    };
    if (!first) return Promise.resolve(unlisten);
    return invoke("plugin:event|listen", { event: name }).then(
      function () { return unlisten; },
      function (reason) {
        set.delete(entry);
        if (set.size === 0 && listeners.get(name) === set) listeners.delete(name);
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
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try {
        entry.fn({ event: event, payload: payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  // The shell's events arrive as JSON text, [[name, payload], ...], parsed here: a payload is
  // data, so a key such as "__proto__" is an ordinary key of it.
  function deliver(text) {
    if (typeof text !== "string") return;
    var events;
    try {
      events = parse(text);
    } catch (e) {
      return;
    }
    if (!isArray(events)) return;
    for (var i = 0; i < events.length; i++) {
      if (isArray(events[i]) && events[i].length === 2) emit(toText(events[i][0]), events[i][1]);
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

std::string bridge_script(std::string_view key, std::string_view handler_name) {
  std::string script(script_body);
  script += "(";
  script += dump_compact(Json(std::string(key)));
  script += ",";
  script += dump_compact(Json(std::string(handler_name)));
  script += ");\n";
  return script;
}

}  // namespace tarnel::shell
