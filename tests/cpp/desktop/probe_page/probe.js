// Drives the shell from inside the page: calls, events, storage and refused navigations.
const call = (cmd, args = {}) =>
  window.webkit.messageHandlers.ovra.postMessage(JSON.stringify({ cmd, args }));
const received = [];
window.__ovraShell = {
  emit(name, payload) {
    received.push({ name, payload: JSON.parse(payload) });
  },
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function storageRun() {
  const before = localStorage.getItem("probe_key");
  const version = await call("shell:app_version");
  const unknown = await call("no_such_command");
  const refusedShell = await call("shell:not_a_facility");
  const tricky = await call("probe_echo", { text: "quote\" back\\slash\nnewline \u00fc \u{1F642} </script>" });
  localStorage.setItem("probe_key", "stored-by-probe");
  await call("probe_emit");
  for (let i = 0; i < 50 && !received.some((e) => e.name === "probe-event"); i++) await sleep(20);
  // None of these may take the page away from its own origin.
  try { window.open("https://example.com/", "_blank"); } catch (e) { /* refused either way */ }
  location.href = "file:///etc/hostname";
  await sleep(300);
  location.href = "https://example.com/";
  await sleep(300);
  const frame = document.createElement("iframe");
  frame.src = "file:///etc/hostname";
  document.body.appendChild(frame);
  await sleep(300);
  await call("probe_done", { before, version, unknown, refusedShell, tricky, received, href: location.href });
  await call("shell:close_window");
}

async function secondLaunchRun() {
  const pending = await call("peek_pending_open_files");
  await call("probe_ready", { pending });
  // Files, menu clicks and finally a quit request arrive from outside; the quit ends the run.
  for (let i = 0; i < 1500 && !received.some((e) => e.name === "shell:close-requested"); i++) await sleep(20);
  await call("probe_done", { received });
  await call("shell:close_window");
}

async function dragRun() {
  await call("probe_ready", {});
  const ended = () => received.some((e) => e.name === "shell:drag-drop" && ["drop", "leave"].includes(e.payload.type));
  for (let i = 0; i < 1000 && !ended(); i++) {
    await sleep(20);
  }
  await sleep(300);  // anything after the drop (a stray "leave") would show here
  await call("probe_done", { received: received.filter((e) => e.name === "shell:drag-drop"), href: location.href });
  await call("shell:close_window");
}

async function keysRun() {
  // A click selects the source field; Copy moves the focus to the target field for the Paste.
  // Escape takes the focus out of every field.
  const src = document.createElement("input");
  const dst = document.createElement("input");
  src.value = "copied \u00fc text";
  document.body.append(src, dst);
  const values = [];
  dst.addEventListener("input", () => values.push(dst.value));
  document.addEventListener("click", () => { src.focus(); src.select(); });
  document.addEventListener("copy", () => setTimeout(() => dst.focus(), 0));
  document.addEventListener("keydown", (e) => { if (e.key === "Escape") document.activeElement.blur(); });
  await call("probe_ready", {});
  const closing = () => received.some((e) => e.name === "shell:close-requested");
  for (let i = 0; i < 500 && !closing(); i++) await sleep(20);
  await call("probe_done", { received, values });
  await call("shell:close_window");
}

async function foldersRun() {
  // Three folder questions in turn, each answered from the keyboard outside; every answer is reported
  // before the next dialog opens.
  const answers = [];
  for (const title of ["Probe Folder To Scan", "Probe Folder To Scan", "Probe Output Folder"]) {
    answers.push(await call("shell:open_dialog", { title, directory: true, multiple: false }));
    await call("probe_ready", { answers });
  }
  await call("probe_done", { answers });
  await call("shell:close_window");
}

async function lateRepliesRun() {
  // Calls answered seconds later, after WebKit has let go of the script context the call came in,
  // each followed by one answered at once.
  const answers = [];
  for (let i = 0; i < 2; i++) {
    answers.push(await call("probe_later", { ms: 3000 }));
    answers.push(await call("probe_echo", { i }));
  }
  const progress = received.filter((e) => e.name === "probe-progress").length;
  await call("probe_done", { answers, progress });
  await call("shell:close_window");
}

(async () => {
  const mode = await call("probe_mode");
  if (mode.value === "late") return lateRepliesRun();
  if (mode.value === "folders") return foldersRun();
  if (mode.value === "second") await secondLaunchRun();
  else if (mode.value === "drag") await dragRun();
  else if (mode.value === "keys") await keysRun();
  else await storageRun();
})();
