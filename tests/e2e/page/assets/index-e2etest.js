// A stand-in page for the shell's own tests: shows that it runs and asks the back end once.
const root = document.getElementById("root");
root.innerHTML = '<div class="bar" data-tarnel-drag-region><span>Tarnel test page</span>' +
  '<button id="close">x</button></div><p id="platform">waiting</p>';
window.__pageLoaded = true;
if (window.__TARNEL__) {
  window.__TARNEL__.invoke("launcher_platform").then(
    (value) => { document.getElementById("platform").textContent = "platform: " + value; },
    (reason) => { document.getElementById("platform").textContent = "error: " + reason; });
}
