// All of the page's behaviour, in the order of its screens. The page stores nothing and decides little: it calls the
// native commands and draws their answers. Every text that comes from outside enters the document as a text node,
// and nothing here parses markup.
"use strict";

// ---- Commands, elements and errors -----------------------------------------------------------------------------------

const shell = window.__MIRELAN__;
// The program serves the page under a scheme of its own. There a missing bridge is a fault to show, and the stand-in is
// only for the page opened elsewhere, as in a plain browser.
const servedByProgram = location.protocol === "app:";
const bridge = shell?.core ?? { invoke: servedByProgram ? noBridge : mock() };

async function noBridge() {
  throw new Error("this window cannot reach the program: its bridge is missing");
}

/** Resolves with the command's answer, or rejects with the text of its failure. */
const invoke = (command, args = {}) => bridge.invoke(command, args);

const $ = (id) => document.getElementById(id);

/** A new element. Children that are strings become text nodes. */
function element(tag, properties, ...children) {
  const node = Object.assign(document.createElement(tag), properties);
  node.append(...children);
  return node;
}

function button(properties, onclick, ...children) {
  return element("button", { type: "button", onclick, ...properties }, ...children);
}

function show(id, visible = true) {
  $(id).toggleAttribute("hidden", !visible);
}

const hide = (id) => show(id, false);
const isShown = (id) => !$(id).hidden;
const trimmed = (id) => $(id).value.trim();
const errorText = (error) => String(error).replace(/^error:\s*/i, "");

function showError(id, text) {
  $(id).textContent = text;
  show(id, text !== "");
}

/** Wraps an action so that its failure shows in the error paragraph `id`. */
function reportingTo(id, action) {
  return async (...args) => {
    try {
      await action(...args);
    } catch (error) {
      showError(id, errorText(error));
    }
  };
}

const chatAction = (action) => reportingTo("chat-error", action);
const serverAction = (action) => reportingTo("server-error", action);

function onSubmit(formId, action) {
  $(formId).addEventListener("submit", (event) => {
    event.preventDefault();
    action();
  });
}

/** For a form of one field: hands over its trimmed text, unless that is empty. */
function onSubmitText(formId, action) {
  onSubmit(formId, () => {
    const text = $(formId).querySelector("input").value.trim();
    if (text) action(text);
  });
}

// ---- Boot splash and gate --------------------------------------------------------------------------------------------

let vaultExists = false;

async function start() {
  vaultExists = Boolean((await invoke("boot")).vault_exists);
  if (!vaultExists) {
    $("gate-title").textContent = "Create a vault";
    $("gate-help").textContent = "Choose a nickname and a passphrase. The nickname is how people find you.";
    $("vault-btn").textContent = "Create";
  }
  show("nick-row", !vaultExists);
  show("nick-help", !vaultExists);
  $("continue-btn").focus();
  syncCustomScrollbars();
}

async function leaveBoot() {
  await started;
  hide("boot");
  show("gate");
  $(vaultExists ? "pass" : "nick").focus();
  if (!vaultExists) scheduleWardCycle();
}

async function openVault() {
  const passphrase = $("pass").value;
  // A second unlock would replace the session that the first has begun to use.
  $("vault-btn").disabled = true;
  try {
    if (vaultExists) await invoke("unlock", { passphrase });
    else await invoke("create_vault", { nick: trimmed("nick"), passphrase });
  } finally {
    $("vault-btn").disabled = false;
  }
  $("pass").value = "";
  await enterApp();
}

function bindGate() {
  $("continue-btn").onclick = leaveBoot;
  document.addEventListener("keydown", (event) => {
    if (!isShown("boot") || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    leaveBoot();
  });
  $("nick").oninput = scheduleWardCycle;
  $("vault-btn").onclick = reportingTo("gate-error", openVault);
  $("pass").addEventListener("keydown", (event) => {
    if (event.key === "Enter") $("vault-btn").click();
  });
}

// ---- The sample nicknames of the gate --------------------------------------------------------------------------------

const WARDS = ["Alder", "Birch", "Cedar", "Hazel", "Juniper", "Larch", "Maple", "Rowan", "Willow", "Aspen"];
const WARD_SHOWN_MS = 2200;
const WARD_LEAVING_MS = 220;

let wardIndex = 0;
let wardTimer; // a sample is either showing or leaving, so one timer serves both

const nickFieldEmpty = () => $("nick").value === "" && isShown("nick-row") && isShown("gate");
const syncNickPlaceholder = () => show("nick-placeholder", $("nick").value === "");

function stopWardCycle() {
  clearTimeout(wardTimer);
  $("nick-placeholder").classList.remove("leaving", "entering");
}

function scheduleWardCycle() {
  stopWardCycle();
  syncNickPlaceholder();
  if (nickFieldEmpty()) wardTimer = setTimeout(advanceWard, WARD_SHOWN_MS);
}

function advanceWard() {
  if (!nickFieldEmpty()) {
    syncNickPlaceholder();
  } else if (matchMedia("(prefers-reduced-motion: reduce)").matches) {
    showNextWard();
  } else {
    $("nick-placeholder").classList.remove("entering");
    $("nick-placeholder").classList.add("leaving");
    wardTimer = setTimeout(slideInNextWard, WARD_LEAVING_MS);
  }
}

function slideInNextWard() {
  if (!nickFieldEmpty()) return scheduleWardCycle();
  showNextWard();
  $("nick-placeholder").classList.add("entering");
}

function showNextWard() {
  wardIndex = (wardIndex + 1) % WARDS.length;
  $("nick-placeholder").textContent = WARDS[wardIndex];
  scheduleWardCycle();
}

// ---- Connecting, and the relay chooser -------------------------------------------------------------------------------

let pendingServer = null;

const nickTaken = (error) => /already in use/i.test(errorText(error));

function hostName(addr) {
  const host = addr.match(/^\[([^\]]*)\]/)?.[1] ?? addr.split(":")[0];
  return host === "" || host === "127.0.0.1" ? "localhost" : host;
}

async function enterApp() {
  hide("gate");
  pollTimer ??= setInterval(pollOnce, HEARTBEAT_MS);
  try {
    if (!(await invoke("prepare_session"))) return await showServers();
    await enterChat();
    if (await invoke("connect_default")) await refreshAndCompose();
    else await showServers();
  } catch (error) {
    await showServers();
    showConnectError(error);
  }
}

async function connectServer(server) {
  pendingServer = server;
  try {
    await enterChat();
    await invoke("connect", { addr: server.addr, serverName: hostName(server.addr), pin: server.pin ?? "" });
    await refreshAndCompose();
  } catch (error) {
    await showServers();
    showConnectError(error);
  }
}

async function enterChat() {
  showError("server-error", "");
  showError("chat-error", "");
  hide("nick-retry");
  hide("servers");
  show("app");
  lastStatus = "";
  await refreshAndCompose();
}

function showConnectError(error) {
  showError("server-error", errorText(error));
  if (nickTaken(error)) showNickRetry();
}

function showNickRetry() {
  show("nick-retry");
  $("retry-nick").focus();
}

async function retryNick(nick) {
  try {
    await invoke("set_nick", { nick });
    hide("nick-retry");
    showError("server-error", "");
    if (pendingServer) await connectServer(pendingServer);
    else if (await invoke("connect_default")) await enterChat();
  } catch (error) {
    showConnectError(error);
  }
}

async function showServers() {
  hide("gate");
  hide("app");
  show("servers");
  await renderServers();
  $("invite").focus();
}

async function renderServers() {
  const servers = await invoke("servers");
  $("server-list").replaceChildren(...servers.map(serverItem));
}

function serverItem(server) {
  const pick = serverAction(() => connectServer(server));
  const remove = serverAction(async () => {
    await invoke("remove_server", { addr: server.addr });
    await renderServers();
  });
  const caption = [element("b", {}, server.name || server.addr), element("span", {}, server.addr)];
  return element("li", {}, button({ className: "pick" }, pick, ...caption), button({}, remove, "remove"));
}

async function addInvite(invite) {
  await invoke("add_invite", { invite });
  $("invite").value = "";
  showError("server-error", "");
  await renderServers();
}

async function addServer() {
  await invoke("add_server", {
    name: trimmed("server-name"),
    addr: trimmed("server-addr"),
    pin: trimmed("server-pin"),
  });
  $("server-name").value = "";
  $("server-pin").value = "";
  showError("server-error", "");
  await renderServers();
}

async function switchRelay() {
  await invoke("disconnect");
  lastStatus = "";
  await showServers();
}

function bindServers() {
  onSubmitText("nick-retry", retryNick);
  onSubmitText("invite-form", serverAction(addInvite));
  onSubmit("server-form", serverAction(addServer));
  $("relays-btn").onclick = chatAction(switchRelay);
}

// ---- Heartbeat and refresh -------------------------------------------------------------------------------------------

const HEARTBEAT_MS = 800;

let pollTimer = null;
let pollBusy = false;
let newestRefresh = null;

// What is on the screen.
let lastStatus = "";
let lastLists = listsOf({});
let selfName = "";
let selfAccount = "";
let activeTarget = "status";
let link = "disconnected";
let canInvite = false;

const linkOf = ({ link, connected }) => link || (connected ? "connected" : "disconnected");
const targetOf = ({ active }) => active || "status";
const sessionOpen = (state = link) => ["connected", "reconnecting", "connecting"].includes(state);

async function pollOnce() {
  if (pollBusy) return;
  pollBusy = true;
  // Reported one by one: a poll that keeps failing must not freeze the screen.
  await chatAction(invoke)("poll");
  await chatAction(refreshStatus)();
  pollBusy = false;
}

/**
 * Brings the screen up to date. Refreshes may overlap and their answers come in any order, so only the newest draws,
 * all in one go; an older one waits for it, and its caller too finds the screen up to date.
 */
function refreshStatus() {
  const refresh = readView().then((view) => (refresh === newestRefresh ? drawIfChanged(view) : newestRefresh));
  newestRefresh = refresh;
  return refresh;
}

async function refreshAndCompose() {
  await refreshStatus();
  $("cmd").focus();
}

async function readView() {
  const status = await invoke("status");
  const lines = sessionOpen(linkOf(status)) ? await invoke("history", { target: targetOf(status) }) : [];
  return { status, lines };
}

function drawIfChanged(view) {
  const status = JSON.stringify(view.status);
  if (status === lastStatus && logShows(view.lines)) return;
  drawView(view);
  lastStatus = status;
}

function drawView({ status, lines }) {
  link = linkOf(status);
  selfName = status.nick || selfName;
  selfAccount = status.account_id;
  activeTarget = targetOf(status);
  canInvite = sessionOpen() && Boolean(status.can_invite);
  lastLists = listsOf(status);

  renderRail();
  renderHeader(status);
  renderTyping(status.typing ?? [], sessionOpen() && activeTarget !== "status");
  renderComposer();
  renderLog(lines);
}

function listsOf({ channels, queries = [], query_accounts = [], names = [], name_accounts = [], online, invites }) {
  const uniqueQueries = [...new Set(queries)];
  return {
    channels: [...new Set(channels)],
    queries: uniqueQueries,
    // Dropping a repeated nick drops its account too, or every later query would point at the wrong person.
    query_accounts: uniqueQueries.map((nick) => query_accounts[queries.indexOf(nick)] ?? ""),
    names,
    name_accounts,
    online: online ?? [],
    invites: invites ?? [],
  };
}

// ---- Rail and members ------------------------------------------------------------------------------------------------

const ACCEPT_ICON = "M3 8.5l3.2 3.2L13 4.5";
const REJECT_ICON = "M4 4l8 8M12 4l-8 8";

const matchesSearch = (text) => text.toLowerCase().includes(trimmed("search").toLowerCase());

function renderRail() {
  $("self-name").textContent = selfName || "you";
  $("self-presence").className = `presence ${link}`;
  $("status-btn").classList.toggle("active", activeTarget === "status");
  renderFilteredLists();
}

function renderFilteredLists() {
  renderList("channels", lastLists.channels, channelItem);
  renderList("queries", lastLists.queries, queryItem);
  renderList("names", lastLists.names, memberItem);
  show("channels-empty", lastLists.channels.length === 0);
  renderInvites();
}

function renderInvites() {
  renderList("invites", lastLists.invites, inviteItem);
  show("invites-block", lastLists.invites.length > 0);
}

/** Fills a list with the entries that match the filter. The keyboard focus stays on the entry that had it. */
function renderList(id, entries, itemFor) {
  const list = $(id);
  const nameOf = (control) => control.title + control.closest("li").textContent;
  const focused = list.contains(document.activeElement) ? nameOf(document.activeElement) : null;
  list.replaceChildren(...entries.flatMap((entry, index) => (matchesSearch(entry) ? itemFor(entry, index) : [])));
  [...list.querySelectorAll("button")].find((control) => nameOf(control) === focused)?.focus({ preventScroll: true });
}

function targetButton(target) {
  const pick = chatAction(() => pickTarget(target));
  return button({ className: target === activeTarget ? "active" : "" }, pick, element("span", {}, target));
}

function channelItem(name) {
  return element("li", {}, targetButton(name));
}

function queryItem(nick, index) {
  const account = lastLists.query_accounts[index];
  const control = targetButton(nick);
  control.prepend(presencePip(personState(account)));
  bindPersonMenu(control, () => ({ nick, account, self: nick === selfName }));
  return element("li", {}, control);
}

function memberItem(label, index) {
  const account = lastLists.name_accounts[index] ?? "";
  const own = account === selfAccount; // not by the label: another member may go by the same nick
  const caption = element("span", {}, own ? `${label}  (you)` : label);
  const control = button({}, null, presencePip(personState(account)), caption);
  bindPersonMenu(control, () => ({ nick: bareNick(label), account, self: own || account === "" }));
  return element("li", {}, control);
}

function personState(account) {
  if (link === "reconnecting" || link === "connecting") return "reconnecting";
  return link === "connected" && account && lastLists.online.includes(account) ? "connected" : "disconnected";
}

function presencePip(state) {
  return element("span", { className: `presence ${state}` });
}

function inviteItem(name) {
  const answer = (verb, drawing, action) => {
    const control = button(
      { className: verb.toLowerCase(), title: `${verb} invite` },
      chatAction(action),
      icon(drawing),
    );
    control.setAttribute("aria-label", `${verb} invite to ${name}`);
    return control;
  };
  return element(
    "li",
    { className: "invite-row" },
    element("span", { className: "invite-name", title: name }, name),
    answer("Accept", ACCEPT_ICON, () => invoke("join_channel", { name }).then(refreshAndCompose)),
    answer("Reject", REJECT_ICON, () => invoke("decline_invite", { name }).then(refreshStatus)),
  );
}

/** An icon like the document's own, with another path. */
function icon(drawing) {
  const svg = $("attach-btn").querySelector(".icon").cloneNode(true);
  svg.firstElementChild.setAttribute("d", drawing);
  return svg;
}

async function pickTarget(target) {
  await invoke("set_active", { target });
  $("members-panel").classList.remove("open");
  await refreshStatus();
}

function toggleForm(id) {
  show(id, !isShown(id));
  if (isShown(id)) $(id).querySelector("input").focus();
}

function closeForm(id) {
  $(id).reset();
  hide(id);
}

function toggleNickForm() {
  $("new-nick").value = selfName;
  toggleForm("nick-form");
}

/** A form that hands a nick to a command, and takes an earlier error away when it succeeds. */
function bindNickForm(formId, command) {
  const submit = async (nick) => {
    await invoke(command, { nick });
    closeForm(formId);
    showError("chat-error", "");
    await refreshStatus();
  };
  onSubmitText(formId, chatAction(submit));
}

/** A form that opens a conversation and leaves the user in its composer. */
function bindConversationForm(formId, command, argument) {
  const submit = async (text) => {
    await invoke(command, { [argument]: text });
    closeForm(formId);
    await refreshAndCompose();
  };
  onSubmitText(formId, chatAction(submit));
}

function bindRail() {
  $("self-nick").onclick = toggleNickForm;
  $("nick-toggle").onclick = toggleNickForm;
  $("search").oninput = renderFilteredLists;
  $("create-toggle").onclick = () => {
    hide("join-form");
    toggleForm("create-form");
  };
  $("join-toggle").onclick = () => {
    hide("create-form");
    toggleForm("join-form");
  };
  $("dm-toggle").onclick = () => toggleForm("dm-form");
  $("status-btn").onclick = chatAction(() => pickTarget("status"));
  bindNickForm("nick-form", "set_nick");
  bindConversationForm("create-form", "create_channel", "name");
  bindConversationForm("join-form", "join_channel", "name");
  bindConversationForm("dm-form", "open_query", "nick");
}

// ---- Header and typing line ------------------------------------------------------------------------------------------

function renderHeader({ server, waiting_for_key }) {
  const count = lastLists.names.length;
  const meta = `${server || "relay"}  ·  ${count} ${count === 1 ? "member" : "members"}`;
  $("chat-title").textContent = activeTarget === "status" ? "Connection" : activeTarget;
  $("chat-meta").textContent = sessionOpen() ? meta : "";
  show("invite-toggle", canInvite);
  show("wait-banner", sessionOpen() && waiting_for_key === true && activeTarget.startsWith("#"));
}

function typingText(names) {
  if (names.length === 0) return "";
  if (names.length === 1) return `${names[0]} is typing...`;
  if (names.length === 2) return `${names[0]} and ${names[1]} are typing...`;
  return "Several people are typing...";
}

function renderTyping(names, mayShow) {
  const text = mayShow ? typingText(names) : "";
  $("typing-text").textContent = text;
  show("typing", text !== "");
}

function bindHeader() {
  $("invite-toggle").onclick = () => toggleForm("channel-invite-form");
  $("members-toggle").onclick = () => $("members-panel").classList.toggle("open");
  $("members-close").onclick = () => $("members-panel").classList.remove("open");
  bindNickForm("channel-invite-form", "invite_channel");
}

// ---- Log -------------------------------------------------------------------------------------------------------------

const SYSTEM_KINDS = ["sys", "warn", "fail"];
const clock = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });

let logRows = []; // { line, item, side } for each item of the log, in order
let logEnd = 0; // the scroll position of the log's end, when it was last moved there

const sameFile = (a, b) => a.file_id === b.file_id && a.file_name === b.file_name && a.file_size === b.file_size;
const sameLine = (a, b) =>
  a.ts === b.ts && a.text === b.text && a.nick === b.nick && a.kind === b.kind && sameFile(a, b);

const logShows = (lines) => lines.length === logRows.length && logRows.every((row, i) => sameLine(row.line, lines[i]));

/**
 * History loses lines at its start and gains them at its end, so one pass finds the items that can stay. They are
 * not so much as moved: that would restart a sound and reload a frame.
 */
function renderLog(lines) {
  const rows = [];
  for (const row of logRows) {
    if (rows.length < lines.length && sameLine(row.line, lines[rows.length])) rows.push(row);
    else row.item.remove();
  }
  const added = lines.slice(rows.length).map((line) => ({ line, item: logItem(line), side: "" }));
  logRows = rows.concat(added);
  logRows.forEach(markSide);
  $("log").append(...added.map((row) => row.item));

  show("log", sessionOpen());
  scrollLogToEnd();
  syncCustomScrollbars();
  loadPreviews();
}

function logItem(line) {
  if (SYSTEM_KINDS.includes(line.kind)) return element("li", { className: `system ${line.kind}` }, line.text);
  const { kind } = line;
  const who = element("span", { className: "who" }, line.nick);
  const content = kind === "file" ? fileCard(line) : kind === "me" ? `${line.nick} ${line.text}` : line.text;
  return element(
    "li",
    { className: kind },
    element("div", { className: "meta" }, who, formatTime(line.ts)),
    element("div", { className: "bubble" }, content),
  );
}

/** Apart from drawing, because a change of nick moves lines that are otherwise the same. */
function markSide(row) {
  const side = row.line.nick === selfName ? "mine" : "theirs";
  if (side === row.side || SYSTEM_KINDS.includes(row.line.kind)) return;
  row.item.classList.remove("mine", "theirs");
  row.item.classList.add(side);
  row.side = side;
}

/** A peer chooses the time too, and a `Date` cannot hold every 64-bit number. */
function formatTime(ts) {
  const time = new Date(ts * 1000);
  return ts && !Number.isNaN(time.getTime()) ? clock.format(time) : "";
}

function scrollLogToEnd() {
  $("log").scrollTop = $("log").scrollHeight;
  logEnd = $("log").scrollTop;
}

/** For when heights change between redraws. A reader who has scrolled up is left there. */
function keepLogAtEnd() {
  const { scrollTop, scrollHeight, clientHeight } = $("log");
  if (scrollTop + 1 >= Math.min(logEnd, scrollHeight - clientHeight)) scrollLogToEnd();
  queueCustomScrollbars();
}

/** A line's nick is a whole label when two accounts went by it, and then only the suffix tells who wrote. */
function accountForNick(nick) {
  const { names, name_accounts, queries, query_accounts } = lastLists;
  const member = names.findIndex((label) => label === nick || bareNick(label) === nick);
  return (member >= 0 ? name_accounts[member] : query_accounts[queries.indexOf(nick)]) ?? "";
}

function bindLog() {
  // One listener serves the nicks of all lines.
  bindPersonMenu($("log"), (target) => {
    if (!target.matches(".who")) return null;
    const nick = target.textContent;
    return { nick, account: accountForNick(nick), self: nick === selfName };
  });
  for (const type of ["load", "loadedmetadata"]) $("log").addEventListener(type, keepLogAtEnd, { capture: true });
  new ResizeObserver(keepLogAtEnd).observe($("log"));
}

// ---- File cards, previews and the lightbox ---------------------------------------------------------------------------

const previewCache = new Map();
const cardsWithoutPreview = new Map(); // card -> its line, until the preview has been answered
let previewQueue = [];
let loadingPreviews = false;
let lightboxOpener = null;

const fileNameOf = (line) => line.file_name || line.text;
const fileLabel = (name, size) => element("div", { className: "file-label" }, `${name}  ${formatSize(size)}`);

function formatSize(size) {
  if (size === null || size === undefined) return "";
  if (size < 1024) return `${size} B`;
  if (size < 1024 * 1024) return `${(size / 1024).toFixed(1)} KB`;
  return `${(size / (1024 * 1024)).toFixed(1)} MB`;
}

function fileCard(line) {
  const card = element("div", { className: "file-card" }, fileLabel(fileNameOf(line), line.file_size));
  if (previewCache.has(line.file_id)) completeFileCard(card, line, previewCache.get(line.file_id));
  else if (line.file_id) cardsWithoutPreview.set(card, line);
  return card;
}

/** Newest first, and one at a time: each holds the session, which the heartbeat and the user need as well. */
async function loadPreviews() {
  previewQueue = [...cardsWithoutPreview.keys()];
  if (loadingPreviews) return;
  loadingPreviews = true;
  while (previewQueue.length > 0) {
    const card = previewQueue.pop();
    if (!card.isConnected) cardsWithoutPreview.delete(card);
    if (cardsWithoutPreview.has(card)) await loadPreview(card, cardsWithoutPreview.get(card));
  }
  loadingPreviews = false;
}

/** A failure stays on its own card, and the next redraw asks again. */
async function loadPreview(card, line) {
  const id = line.file_id;
  try {
    if (!previewCache.has(id)) previewCache.set(id, await invoke("attachment_preview", { id }));
    completeFileCard(card, line, previewCache.get(id));
    cardsWithoutPreview.delete(card);
  } catch (error) {
    card.replaceChildren(card.firstChild, element("div", { className: "error" }, errorText(error)), saveButton(line));
  }
  keepLogAtEnd();
}

function completeFileCard(card, line, preview) {
  card.replaceChildren(card.firstChild);
  if (preview?.blocked) card.append(element("div", { className: "scan blocked" }, `blocked: ${preview.scan}`));
  else if (preview) card.append(element("div", { className: "scan" }, `scanned: ${preview.scan}`));
  appendFilePreview(card, preview, fileNameOf(line));
  card.append(saveButton(line, preview?.blocked));
}

function saveButton(line, disabled = false) {
  const save = async () => {
    try {
      await invoke("save_attachment", { id: line.file_id, name: fileNameOf(line) });
    } catch (error) {
      if (errorText(error) !== "save cancelled") throw error;
    }
  };
  return button({ disabled }, chatAction(save), "save");
}

function appendFilePreview(card, preview, name) {
  if (preview && !preview.blocked) card.append(previewElement(preview, name));
}

function previewElement({ kind, mime, data, text }, name) {
  const source = (type) => `data:${type};base64,${data}`;
  if (kind === "text" && text) return element("pre", {}, text);
  if (kind === "image" && data) return imagePreview(source(mime), name || "image");
  if ((kind === "audio" || kind === "video") && data) return element(kind, { controls: true, src: source(mime) });
  if (kind === "pdf" && data) {
    return element("iframe", {
      className: "pdf-preview",
      title: name || "PDF preview",
      src: source("application/pdf"),
    });
  }
  return element("div", { className: "file-meta" }, mime || "file");
}

function imagePreview(src, alt) {
  const control = button({ className: "preview-open" }, () => showLightbox(src, alt), element("img", { src, alt }));
  control.setAttribute("aria-label", `Open ${alt}`);
  return control;
}

function showLightbox(src, alt) {
  lightboxOpener = document.activeElement;
  Object.assign($("lightbox-img"), { src, alt });
  show("lightbox");
  $("lightbox-close").focus();
}

function hideLightbox() {
  hide("lightbox");
  $("lightbox-img").removeAttribute("src");
  lightboxOpener?.focus({ preventScroll: true });
}

function bindLightbox() {
  $("lightbox-close").onclick = hideLightbox;
  $("lightbox").onclick = (event) => {
    if (event.target === $("lightbox")) hideLightbox();
  };
}

// ---- Person menu -----------------------------------------------------------------------------------------------------

const MENU_MARGIN = 8;

let menuOpener = null;

const bareNick = (label) => label.replace(/\s+\(you\)$/, "").replace(/\s+·\s+[0-9a-f]{4}$/i, "");

/** `personAt` gives the { nick, account, self } that an element inside the carrier stands for, if any. */
function bindPersonMenu(carrier, personAt) {
  const open = (event, x, y) => {
    const person = personAt(event.target);
    if (!person) return;
    event.preventDefault();
    event.stopPropagation();
    showPersonMenu(person, x, y);
  };
  carrier.addEventListener("contextmenu", (event) => open(event, event.clientX, event.clientY));
  carrier.addEventListener("keydown", (event) => {
    if (event.key !== "ContextMenu" && !(event.key === "F10" && event.shiftKey)) return;
    const { left, bottom } = carrier.getBoundingClientRect();
    open(event, left, bottom);
  });
}

function showPersonMenu(person, x, y) {
  const nick = bareNick(person.nick);
  const invite = () => invoke("invite_channel", { nick }).then(refreshStatus);
  const whois = () => invoke("run_command", { line: `/whois ${nick}` }).then(() => pickTarget("status"));
  const items = [];
  if (!person.self) items.push(menuItem("Message", () => messagePerson(nick, person.account)));
  if (!person.self && canInvite) items.push(menuItem("Invite to channel", invite));
  items.push(menuItem("Whois", whois));

  if (!isShown("ctx")) menuOpener = document.activeElement;
  $("ctx").replaceChildren(...items);
  placePersonMenu(x, y);
}

function menuItem(label, action) {
  const choose = () => {
    hidePersonMenu();
    return action();
  };
  const item = button({}, chatAction(choose), label);
  item.setAttribute("role", "menuitem");
  return item;
}

async function messagePerson(nick, account) {
  await invoke("open_query", { nick: account || nick });
  await refreshAndCompose();
}

function placePersonMenu(x, y) {
  const menu = $("ctx");
  show("ctx");
  const { width, height } = menu.getBoundingClientRect();
  const within = (position, room) => `${Math.max(MENU_MARGIN, Math.min(position, room - MENU_MARGIN))}px`;
  menu.style.left = within(x, innerWidth - width);
  menu.style.top = within(y, innerHeight - height);
  menu.firstChild.focus();
}

function hidePersonMenu() {
  if ($("ctx").contains(document.activeElement)) menuOpener?.focus({ preventScroll: true });
  hide("ctx");
  $("ctx").replaceChildren();
}

function bindPersonMenuClosing() {
  document.addEventListener("pointerdown", (event) => {
    if (event.button === 0 && !$("ctx").contains(event.target)) hidePersonMenu();
  });
  window.addEventListener("resize", hidePersonMenu);
  // The menu key's own event comes after the focus has moved here.
  $("ctx").addEventListener("contextmenu", (event) => event.preventDefault());
}

// ---- Composer and typing signal --------------------------------------------------------------------------------------

const TYPING_RESEND_MS = 2500;

let typingSent = false;
let typingTimer;

const isCommand = (line) => line.startsWith("/");
const isTyping = () => trimmed("cmd") !== "" && !isCommand(trimmed("cmd"));

function renderComposer() {
  $("cmd").placeholder = activeTarget === "status" ? "Join a channel to send a message" : `Message ${activeTarget}`;
  show("cmd-form", sessionOpen() && activeTarget !== "status" && link !== "connecting");
  renderPendingBar();
}

async function submitComposer() {
  if (sendingFile) return;
  const line = trimmed("cmd");
  $("cmd").value = "";
  clearTimeout(typingTimer);
  // Not awaited: a conversation picked in the meantime would get the line.
  signalTyping(false);
  if (line === "") return sendPendingFile();
  try {
    await (isCommand(line) ? invoke("run_command", { line }) : invoke("send_text", { text: line }));
  } catch (error) {
    $("cmd").value ||= line;
    throw error;
  }
  await refreshStatus();
}

function signalTyping(active) {
  if (active && typingSent) return;
  typingSent = active;
  invoke("set_typing", { active }).catch(() => {});
}

function noteTyping() {
  clearTimeout(typingTimer);
  signalTyping(isTyping());
  if (isTyping()) typingTimer = setTimeout(repeatTyping, TYPING_RESEND_MS);
}

function repeatTyping() {
  if (!isTyping()) return;
  typingSent = false;
  signalTyping(true);
}

function bindComposer() {
  onSubmit("cmd-form", chatAction(submitComposer));
  $("cmd").oninput = noteTyping;
}

// ---- The pending file ------------------------------------------------------------------------------------------------

const MAX_FILE_BYTES = 8 * 1024 * 1024;
const TEXT_PROBE_BYTES = 65536;
const TEXT_PREVIEW_BYTES = 8000;

let pendingFile = null;
let sendingFile = false;

function renderPendingBar() {
  show("pending-file", pendingFile !== null && isShown("cmd-form"));
}

async function takeChosenFile() {
  const [file] = $("file").files;
  $("file").value = ""; // so that choosing the same file again is a change
  if (!file || sendingFile) return;
  if (file.size > MAX_FILE_BYTES) throw new Error("file is larger than 8 MiB");
  await showPendingFile(file);
}

async function showPendingFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (sendingFile) return;
  const mime = file.type || "application/octet-stream";
  const kind = localPreviewKind(mime, bytes);
  const text = kind === "text" ? new TextDecoder().decode(bytes.subarray(0, TEXT_PREVIEW_BYTES)) : "";
  pendingFile = { name: file.name, mime, data: toBase64(bytes) };

  $("pending-preview").replaceChildren(fileLabel(file.name, file.size));
  appendFilePreview($("pending-preview"), { kind, mime, text, data: pendingFile.data }, file.name);
  renderPendingBar();
  $("pending-send").focus();
}

function toBase64(bytes) {
  const step = 0x8000; // a call takes only so many arguments
  const pieces = [];
  for (let at = 0; at < bytes.length; at += step) {
    pieces.push(String.fromCharCode.apply(null, bytes.subarray(at, at + step)));
  }
  return btoa(pieces.join(""));
}

function localPreviewKind(mime, bytes) {
  if (mime === "application/pdf") return "pdf";
  const family = ["image", "audio", "video", "text"].find((name) => mime.startsWith(`${name}/`));
  return family ?? (mime === "application/json" || looksLikeText(bytes) ? "text" : "file");
}

function looksLikeText(bytes) {
  if (bytes.length === 0 || bytes.includes(0)) return false;
  try {
    const stream = bytes.length > TEXT_PROBE_BYTES; // the probe may end inside a character
    new TextDecoder("utf-8", { fatal: true }).decode(bytes.subarray(0, TEXT_PROBE_BYTES), { stream });
    return true;
  } catch {
    return false;
  }
}

async function sendPendingFile() {
  if (!pendingFile || sendingFile) return;
  setAttachmentBusy(true);
  try {
    await invoke("send_file", pendingFile);
    clearPendingFile();
    await refreshStatus();
  } finally {
    setAttachmentBusy(false);
  }
}

function setAttachmentBusy(busy) {
  sendingFile = busy;
  for (const control of document.querySelectorAll(".pending-actions button, .composer button")) control.disabled = busy;
}

function clearPendingFile() {
  pendingFile = null;
  $("pending-preview").replaceChildren();
  renderPendingBar();
}

function removePendingFile() {
  if (sendingFile) return;
  clearPendingFile();
  $("cmd").focus();
}

function bindPendingFile() {
  $("attach-btn").onclick = () => $("file").click();
  $("file").onchange = chatAction(takeChosenFile);
  $("pending-send").onclick = chatAction(sendPendingFile);
  $("pending-cancel").onclick = removePendingFile;
}

// ---- Scrollbars ------------------------------------------------------------------------------------------------------

const BAR_WIDTH = 8;
const MIN_THUMB_HEIGHT = 26;

const scrollbars = new Map(); // scrolled element -> its bar
let scrollbarsQueued = false;

const scrollTargets = () => document.querySelectorAll(".log, .rail, .members, .file-card pre, .pending-preview pre");

function scrollGeometry({ clientHeight, scrollHeight }) {
  const thumbHeight = Math.max(MIN_THUMB_HEIGHT, (clientHeight * clientHeight) / scrollHeight);
  return { thumbHeight, freeTrack: clientHeight - thumbHeight, maxScroll: scrollHeight - clientHeight };
}

function ensureCustomScrollbar(target) {
  if (scrollbars.has(target)) return scrollbars.get(target);
  const thumb = element("div", { className: "mirelan-scroll-thumb" });
  const bar = element("div", { className: "mirelan-scroll" }, thumb);
  thumb.onpointerdown = (event) => dragThumb(target, thumb, event);
  bar.onpointerdown = (event) => {
    const { top, height } = bar.getBoundingClientRect();
    target.scrollTop = ((event.clientY - top) / height) * target.scrollHeight - target.clientHeight / 2;
  };
  // The bar lies over its element, not in it, so the wheel would find nothing to turn.
  bar.addEventListener("wheel", (event) => target.scrollBy(0, event.deltaY), { passive: true });
  target.addEventListener("scroll", () => syncCustomScrollbar(target), { passive: true });
  document.body.append(bar);
  scrollbars.set(target, bar);
  return bar;
}

function dragThumb(target, thumb, press) {
  press.preventDefault();
  press.stopPropagation();
  const from = target.scrollTop;
  const { freeTrack, maxScroll } = scrollGeometry(target);
  if (freeTrack <= 0 || maxScroll <= 0) return;
  thumb.setPointerCapture(press.pointerId);
  thumb.onpointermove = (move) => (target.scrollTop = from + ((move.clientY - press.clientY) / freeTrack) * maxScroll);
  thumb.onpointerup = thumb.onpointercancel = () => (thumb.onpointermove = null);
}

function underMembersOverlay(target) {
  const { left, width } = $("members-panel").getBoundingClientRect();
  return target !== $("members-panel") && width > 0 && target.getBoundingClientRect().right > left + 1;
}

function syncCustomScrollbar(target) {
  const bar = ensureCustomScrollbar(target);
  const { thumbHeight, freeTrack, maxScroll } = scrollGeometry(target);
  bar.hidden = maxScroll <= 1 || underMembersOverlay(target); // an element that is not rendered has no heights
  if (bar.hidden) return;

  const { top, right, bottom, height } = target.getBoundingClientRect();
  // A text preview scrolls out of the log, and its bar must go with it.
  const frame = (target.closest(".log, .pending-preview") ?? target).getBoundingClientRect();
  Object.assign(bar.style, {
    top: `${top}px`,
    left: `${right - BAR_WIDTH}px`,
    height: `${height}px`,
    clipPath: `inset(${Math.max(0, frame.top - top)}px 0 ${Math.max(0, bottom - frame.bottom)}px)`,
  });
  bar.firstChild.style.height = `${thumbHeight}px`;
  bar.firstChild.style.transform = `translateY(${(target.scrollTop / maxScroll) * freeTrack}px)`;
}

function syncCustomScrollbars() {
  const targets = new Set(scrollTargets());
  for (const [target, bar] of scrollbars) {
    if (targets.has(target)) continue;
    bar.remove();
    scrollbars.delete(target);
  }
  for (const target of targets) syncCustomScrollbar(target);
}

function queueCustomScrollbars() {
  if (scrollbarsQueued) return;
  scrollbarsQueued = true;
  requestAnimationFrame(() => {
    scrollbarsQueued = false;
    syncCustomScrollbars();
  });
}

function touchesOnlyBars({ type, target, addedNodes, removedNodes }) {
  const touched = type === "attributes" ? [target] : [...addedNodes, ...removedNodes];
  return touched.every((node) => node.matches?.(".mirelan-scroll, .mirelan-scroll-thumb"));
}

function bindScrollbars() {
  const observer = new MutationObserver((changes) => {
    if (!changes.every(touchesOnlyBars)) queueCustomScrollbars();
  });
  observer.observe(document.body, { subtree: true, childList: true, attributeFilter: ["hidden", "class"] });
  document.addEventListener("scroll", queueCustomScrollbars, { capture: true, passive: true });
  window.addEventListener("resize", syncCustomScrollbars);
}

// ---- Development mock ------------------------------------------------------------------------------------------------

/** Stands in for the native side when index.html is opened in a plain browser. Returns its `invoke`. */
function mock() {
  const people = ["Birch", "Cedar", "Hazel"];
  const status = { link: "disconnected", nick: "Alder", active: "#mirelan", server: "127.0.0.1:7420" };
  Object.assign(status, { channels: ["#mirelan", "#ridge"], queries: ["Birch"], invites: ["#base-camp"] });
  let servers = [{ name: "mirelan", addr: status.server, pin: "" }];
  const lines = [];
  const previews = {};

  const say = (kind, nick, text, file) =>
    lines.push({ kind, nick, text, target: status.active, ts: Math.floor(Date.now() / 1000), ...file });
  const dropInvite = ({ name }) => (status.invites = status.invites.filter((invite) => invite !== name));
  const open = (list, name) => Object.assign(status, { [list]: [...status[list], name], active: name });
  const setLink = (state) => () => Boolean((status.link = state));
  say("sys", "*", "this is sample data; nothing leaves the page");
  say("msg", "Birch", "The pass is clear. Shall we start at six?");
  say("msg", "Alder", "Six it is.");
  say("me", "Cedar", "packs the good coffee");

  const commands = {
    boot: () => ({ vault_exists: false }),
    create_vault: ({ nick }) => (status.nick = nick || status.nick),
    set_nick: ({ nick }) => (status.nick = nick),
    prepare_session: setLink("connecting"),
    connect_default: setLink("connected"),
    connect: setLink("connected"),
    disconnect: setLink("disconnected"),
    status: () => {
      const names = [status.nick, ...people];
      const inChannel = status.active.startsWith("#");
      const accounts = { name_accounts: names, query_accounts: status.queries, online: names.slice(0, -1) };
      const typing = inChannel ? ["Cedar"] : [];
      return { ...status, ...accounts, account_id: status.nick, names, can_invite: inChannel, typing };
    },
    history: ({ target }) => lines.filter((line) => line.target === target),
    servers: () => servers,
    add_server: (server) => servers.push(server),
    add_invite: ({ invite }) => servers.push({ name: "", addr: invite.replace(/^mirelan:\/\/|[? ].*/g, "") }),
    remove_server: ({ addr }) => (servers = servers.filter((server) => server.addr !== addr)),
    set_active: ({ target }) => (status.active = target),
    create_channel: ({ name }) => open("channels", name),
    join_channel: ({ name }) => dropInvite({ name }) && open("channels", name),
    decline_invite: dropInvite,
    invite_channel: ({ nick }) => say("sys", "*", `invited ${nick}`),
    open_query: ({ nick }) => open("queries", nick),
    send_text: ({ text }) => say("msg", status.nick, text),
    run_command: ({ line }) => say("sys", "*", `ran ${line}`),
    send_file: ({ name, mime, data }) => {
      const bytes = Uint8Array.from(atob(data), (character) => character.charCodeAt(0));
      const text = new TextDecoder().decode(bytes.subarray(0, TEXT_PREVIEW_BYTES));
      const id = `file-${lines.length}`;
      previews[id] = { kind: localPreviewKind(mime, bytes), mime, data, text, scan: "sample data", blocked: false };
      say("file", status.nick, name, { file_id: id, file_name: name, file_size: bytes.length });
    },
    attachment_preview: ({ id }) => previews[id],
  };
  return async (command, args) => structuredClone(commands[command]?.(args) ?? null);
}

// ---- Start -----------------------------------------------------------------------------------------------------------

function onEscape() {
  if (isShown("lightbox")) return hideLightbox();
  hidePersonMenu();
  if (isShown("pending-file")) removePendingFile();
}

bindGate();
bindServers();
bindRail();
bindHeader();
bindLog();
bindLightbox();
bindPersonMenuClosing();
bindComposer();
bindPendingFile();
bindScrollbars();
document.addEventListener("keydown", (event) => {
  if (event.key === "Escape") onEscape();
});
if (shell) window.addEventListener("pagehide", () => invoke("persist_session").catch(() => {}));

const started = reportingTo("boot-error", start)();
