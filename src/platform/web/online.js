// Online play on the page (prepended to the emscripten output after touch.js): two pages joined by
// a WebRTC data channel, with no server but the one serving the page. "Play online" makes the
// host's invitation, a link to this page carrying its offer; the guest's page opening the link
// makes an answer code that the host pastes back and connects with. Both offer and answer carry
// every candidate (gathering has ended before they are shown), so nothing else is exchanged.
// The STUN servers and TURN relays come from online.json beside the page (scripts/web.sh writes
// it from its options; none when it is absent: a local network needs none), and the relay's
// short-lived credentials from the page's own server. ?stun=URL[,URL...] and ?turn=URL[,URL...]
// name others instead.
//
// The game (web_main.cpp) plays over the channel once it opens: kazum_net_open starts a new run,
// what arrives goes in through kazum_net_received, its end through kazum_net_closed, and the game
// sends through Module.kazum.online.send.
//
// A second channel, "kazum-link", carries the pages' own words beside the game's: each page asks
// the other "ping" every ALIVE_MS and answers a "ping" with a "pong" at once (an answer comes from
// an event, which a hidden page's slowed timers do not hold back), and says "bye" when it closes.
// So a page hears within about SILENT_MS that the other browser died (no TCP-like end comes then:
// the ICE checks take 15 s or more to give up), and tells a page closed from a connection lost.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const JOIN = '#join=';
  // Candidates take milliseconds here, a second or so with STUN or a relay. Gathering stops this
  // long after the invitation (or answer) was asked for, whatever a server does (one that never
  // answers too), so that with its packing it is ready within 3 s.
  const GATHER_WITHIN_MS = 2750;
  const FETCH_WITHIN_MS = 1000;  // online.json, the relay's credentials
  const LINK = 'kazum-link';
  const ALIVE_MS = 200;
  const SUSPECT_MS = 400;       // nothing heard this long: the connection's traffic is watched
  const SILENT_MS = 1200;       // and this long, with no traffic since: the other page has gone
  const STOOD_STILL_MS = 1000;  // a tick this late: this page was held up, and asks afresh
  // No channel this long after the answer was pasted (made, on the guest's page): no candidate
  // pair works. ICE's own verdict takes 15 s or more, and with a relay a pair works within 2 s.
  const NO_PATH_MS = 7500;

  // Where the connection stands: idle, preparing, inviting, connecting, answering, open, lost
  // or ended.
  const stats = { state: 'idle' };

  const style = document.createElement('style');
  style.textContent = `
    #online { position: fixed; left: 50%; top: 0.5em; transform: translateX(-50%); width: min(34em, 92vw);
      box-sizing: border-box; background: rgba(16, 16, 16, 0.95); color: #ddd; border: 1px solid #555;
      border-radius: 6px; padding: 0.6em 1em; font: 14px/1.45 sans-serif; z-index: 10;
      touch-action: auto; user-select: text; -webkit-user-select: text; }
    #online h2 { font-size: 15px; margin: 0.1em 0 0.4em; }
    #online label { display: block; margin-top: 0.5em; color: #aaa; }
    #online .row { display: flex; gap: 0.4em; }
    #online input { flex: 1; min-width: 0; background: #000; color: #eee; border: 1px solid #666;
      border-radius: 3px; padding: 3px 5px; font: 13px monospace; user-select: text; -webkit-user-select: text; }
    #online button { background: #222; color: #ddd; border: 1px solid #666; border-radius: 4px;
      padding: 2px 8px; font: 13px sans-serif; cursor: pointer; }
    #online-say { margin: 0.3em 0; }
    #online-path { margin: 0.3em 0; color: #aaa; }
    #online-close { position: absolute; right: 0.5em; top: 0.4em; }
    #online.folded { left: auto; transform: none; width: auto; padding: 0.2em 0.7em; cursor: pointer; }
    #online.folded > :not(#online-say) { display: none; }
    #online.folded #online-say { margin: 0; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
    html.touch-device #online.folded { line-height: 40px; }`;
  document.head.appendChild(style);

  const button = document.createElement('button');
  button.id = 'online-button';
  button.type = 'button';
  button.textContent = 'Play online';
  button.title = 'Play with someone on another machine: send them an invitation link';
  // Beside "Save replay" and "Open replay", where the page lays them out (touch screens too).
  ($('replays') || document.body).appendChild(button);

  const panel = document.createElement('section');
  panel.id = 'online';
  panel.hidden = true;
  panel.setAttribute('aria-label', 'Online play');
  panel.innerHTML = `
    <h2>Online play</h2>
    <button id="online-close" type="button" aria-label="Close online play">&times;</button>
    <p id="online-say" role="status" aria-live="polite"></p>
    <p id="online-path" hidden></p>
    <div id="online-invitation" hidden>
      <label for="online-invitation-text">Invitation</label>
      <div class="row"><input id="online-invitation-text" readonly spellcheck="false" autocomplete="off">
        <button id="online-invitation-copy" type="button" aria-label="Copy the invitation">Copy</button></div>
    </div>
    <div id="online-answer" hidden>
      <label for="online-answer-text">Answer</label>
      <div class="row"><input id="online-answer-text" spellcheck="false" autocomplete="off">
        <button id="online-answer-copy" type="button" aria-label="Copy the answer">Copy</button>
        <button id="online-connect" type="button">Connect</button></div>
    </div>`;
  document.body.appendChild(panel);

  const say = $('online-say');
  const pathLine = $('online-path');
  const invitationBox = $('online-invitation');
  const invitationText = $('online-invitation-text');
  const answerBox = $('online-answer');
  const answerText = $('online-answer-text');
  const answerCopy = $('online-answer-copy');
  const connectButton = $('online-connect');

  let pc = null;
  let channel = null;
  let link = null;        // the "kazum-link" channel
  let lastHeard = 0;      // when the other page was last heard, on either channel
  let unanswered = null;  // when the first ping since then went out
  let receivedThen = null;  // the connection's bytes received once the other page fell silent
  let role = null;        // 'host' or 'guest'
  let closing = false;    // this side closed the channel: its end is no news
  let generation = 0;     // one per connection attempt, so late events of an old one are ignored
  let relays = [];        // the attempt's TURN relays, and what they answered other than a relay
  let refusals = [];

  function tell(text) {
    say.textContent = text;
    panel.hidden = false;
  }

  function setState(state) {
    stats.state = state;
    if (state !== 'open' && state !== 'ended') fold(false);
  }

  // Connected, the panel folds to its last line at the edge: in the right margin or above the
  // screen where there is room, else over the screen's top right corner (blank on the screens
  // of a match). A tap opens it again.
  function fold(on) {
    panel.classList.toggle('folded', on);
    const st = panel.style;
    st.top = st.right = st.maxWidth = '';
    if (!on) return;
    const r = $('screen').getBoundingClientRect();
    const right = innerWidth - r.right;
    const touch = document.documentElement.classList.contains('touch-device');
    const [top, at, width] = !touch && right >= 160 ? [4, 4, right - 8]
      : r.top >= 56 ? [4, right, r.width] : [r.top + 2, right + 2, r.width / 4];
    st.top = `${top}px`;
    st.right = `${at}px`;
    st.maxWidth = `${width}px`;
  }
  // Opened by a tap, it leaves the keys to the game (it holds no field then).
  panel.addEventListener('click', () => {
    if (!panel.classList.contains('folded')) return;
    fold(false);
    $('screen').focus({ preventScroll: true });
  });
  window.addEventListener('resize', () => { if (panel.classList.contains('folded')) fold(true); });

  // A JSON document from the page's own server (relative to the page), or null: none there, or
  // no answer within FETCH_WITHIN_MS.
  async function fetchJson(url) {
    const stop = new AbortController();
    const timer = setTimeout(() => stop.abort(), FETCH_WITHIN_MS);
    try {
      const r = await fetch(url, { cache: 'no-store', signal: stop.signal });
      return r.ok ? await r.json() : null;
    } catch (e) {
      return null;
    } finally {
      clearTimeout(timer);
    }
  }

  const urlList = (value) => (Array.isArray(value) ? value : String(value || '').split(','))
    .filter((u) => typeof u === 'string').map((u) => u.trim()).filter((u) => u);

  // The servers: ?stun= and ?turn= where given, online.json's otherwise; each one of its own (a
  // server's list of urls is one server's addresses), and those the browser refuses left out,
  // saying so: one bad address spoils no other. The relays take the credentials the page's
  // server makes for this page (its secret stays there); without them they are left out too.
  async function iceServers() {
    const query = new URLSearchParams(location.search);
    const config = (query.has('stun') && query.has('turn') ? null : await fetchJson('online.json')) || {};
    const stun = query.has('stun') ? urlList(query.get('stun')) : urlList(config.stun);
    const turn = query.has('turn') ? urlList(query.get('turn')) : urlList(config.turn);
    const servers = [];
    const notes = [];
    const refused = { stun: [], turn: [] };
    const add = (server, kind) => {
      try {
        new RTCPeerConnection({ iceServers: [server] }).close();
        servers.push(server);
      } catch (e) {
        refused[kind].push(`"${server.urls}" (${e.message.replace(/^.*: /, '')})`);
      }
    };
    for (const url of stun) add({ urls: url }, 'stun');
    if (turn.length) {
      const c = await fetchJson(typeof config.credentials === 'string' ? config.credentials : 'turn-credentials');
      if (c && typeof c.username === 'string' && typeof c.credential === 'string') {
        for (const url of turn) add({ urls: url, username: c.username, credential: c.credential }, 'turn');
      } else {
        notes.push(' The relay is left out: the page\'s server gave no credentials for it.');
      }
    }
    for (const kind of ['stun', 'turn']) {
      const from = query.has(kind) ? `?${kind}=` : 'online.json';
      if (refused[kind].length) notes.push(` Left out of ${from}: ${refused[kind].join(', ')}.`);
    }
    if (!servers.length) {
      notes.push(' No STUN server or relay is set up for this page, so only a player on this same ' +
                 'network can connect.');
    }
    return { servers, note: notes.join('') };
  }

  // Offers and answers travel as one word: the description (type and SDP), deflated, in
  // base64url. A chat may break it into lines: blanks are dropped when it is read.
  async function pack(description) {
    const text = JSON.stringify({ kazum: 1, type: description.type, sdp: description.sdp });
    let bytes = new TextEncoder().encode(text);
    if (typeof CompressionStream !== 'undefined') {
      const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
      bytes = new Uint8Array(await new Response(stream).arrayBuffer());
    }
    let binary = '';
    for (let i = 0; i < bytes.length; i += 8192) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  // The description in a code, or an Error saying plainly what is wrong with it.
  async function unpack(code, wanted) {
    const word = code.replace(/\s+/g, '');
    if (!word) throw new Error('it is empty');
    if (!/^[A-Za-z0-9_-]+$/.test(word)) throw new Error('it holds characters that no code has');
    let bytes;
    try {
      const binary = atob(word.replace(/-/g, '+').replace(/_/g, '/'));
      bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    } catch (e) {
      throw new Error('it is cut short or altered');
    }
    let text;
    try {
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
      text = await new Response(stream).text();
    } catch (e) {
      text = new TextDecoder().decode(bytes);
    }
    let d;
    try {
      d = JSON.parse(text);
    } catch (e) {
      throw new Error('it is cut short or altered');
    }
    if (!d || d.kazum !== 1 || typeof d.sdp !== 'string') throw new Error('it is not a code of this game');
    if (d.type !== wanted) {
      throw new Error(d.type === 'offer' ? 'it is an invitation, not an answer code' : 'it is not an invitation');
    }
    return { type: d.type, sdp: d.sdp };
  }

  // What the host is told when its page was opened at a loopback address: the link it sends
  // names that address, which on the other player's machine is that machine itself.
  function loopbackWarning() {
    const h = location.hostname.replace(/^\[|\]$/g, '');
    if (!(h === 'localhost' || h.endsWith('.localhost') || /^127\./.test(h) || h === '::1')) return '';
    return ` Warning: the other player cannot open this link, which names ${location.host}, this ` +
           'machine\'s own loopback address. Serve the page where they can reach it ' +
           '(scripts/web.sh --listen [::]:8000), open it at this machine\'s network address, and ' +
           'invite them from there.';
  }

  // Why no candidate pair works, for the player: no direct path, and what came of the relay.
  function noPath() {
    const words = 'no direct path exists between the two networks and a relay is needed';
    if (!relays.length) return `${words}, and this page has none set up (its server can add one: scripts/relay.sh)`;
    if (refusals.length) return `${words}, but the relay refused: ${[...new Set(refusals)].join(', ')}`;
    if (!/ typ relay/.test(pc && pc.localDescription ? pc.localDescription.sdp : '')) {
      return `${words}, but the relay did not answer (${relays.join(', ')})`;
    }
    return `${words}, and no path through the relay worked either`;
  }

  // Waits until the connection has gathered all its candidates, or GATHER_WITHIN_MS have passed
  // since `since` (what it has then is what it offers).
  function gathered(connection, since) {
    return new Promise((resolve) => {
      if (connection.iceGatheringState === 'complete') { resolve(); return; }
      const timer = setTimeout(resolve, Math.max(0, since + GATHER_WITHIN_MS - performance.now()));
      connection.addEventListener('icegatheringstatechange', () => {
        if (connection.iceGatheringState === 'complete') { clearTimeout(timer); resolve(); }
      });
    });
  }

  const hasCandidates = (sdp) => /^a=candidate:/m.test(sdp);

  // Calls fn once the game runs (a guest's channel may open while the page still loads).
  function whenGameRuns(fn) {
    let tries = 0;
    (function check() {
      if (Module.calledRun && Module._kazum_net_open) { fn(); return; }
      if (++tries < 1200) setTimeout(check, 50);  // a minute at most
    })();
  }

  function toGame(fn, text) {
    if (!Module._kazum_net_buffer) return;
    const size = lengthBytesUTF8(text);
    const ptr = Module._kazum_net_buffer(size);
    if (!ptr) return;
    stringToUTF8(text, ptr, size + 1);
    fn(size);
  }

  function drop() {
    generation++;
    closing = true;
    if (channel) channel.close();
    if (pc) pc.close();
    pc = null;
    channel = null;
    link = null;
    closing = false;
  }

  // How the connection ended, as the game's kazum_net_closed takes it.
  const CLOSED = 0;
  const PAGE_CLOSED = 1;
  const LOST = 2;

  // The connection ended by the other side or the network, not by this page. Once it was open,
  // the game's run says so in its words (web_main.cpp), which tell a page closed from a loss.
  function lost(id, why, how = LOST) {
    if (id !== generation || closing || stats.state === 'lost' || stats.state === 'ended') return;
    const wasOpen = stats.state === 'open';
    setState('lost');
    if (wasOpen) {
      toGame(() => Module._kazum_net_closed(how), why);
    } else {
      tell(`The connection could not be made: ${why}. Press "Play online" to try again.`);
    }
    button.disabled = false;
  }

  function heard() {
    lastHeard = performance.now();
    unanswered = null;
    receivedThen = null;
  }

  // The bytes the connection received so far, or null. A browser whose page is held up (a long
  // script, a loaded machine) still acknowledges the pings from its network thread; a dead one
  // sends nothing.
  async function received(connection) {
    try {
      let bytes = 0;
      (await connection.getStats()).forEach((r) => { if (r.type === 'transport') bytes += r.bytesReceived || 0; });
      return bytes;
    } catch (e) {
      return null;
    }
  }

  // The pages' own channel: pings answered, a bye heard, and this page's pings while it is open.
  function wireLink(id, ch) {
    link = ch;
    ch.onmessage = (e) => {
      if (id !== generation) return;
      heard();
      if (e.data === 'ping' && ch.readyState === 'open') ch.send('pong');
      if (e.data === 'bye') lost(id, 'it closed its page', PAGE_CLOSED);
    };
    const start = () => {
      if (id !== generation) return;
      heard();
      let last = performance.now();
      let judging = false;
      const timer = setInterval(async () => {
        if (id !== generation || ch.readyState !== 'open' || stats.state === 'lost' || stats.state === 'ended') {
          clearInterval(timer);
          return;
        }
        const now = performance.now();
        if (now - last > ALIVE_MS + STOOD_STILL_MS) heard();  // what came meanwhile is not read yet
        last = now;
        if (unanswered === null) unanswered = now;
        ch.send('ping');
        const silent = now - lastHeard;
        if (judging || silent < SUSPECT_MS || now - unanswered < 2 * ALIVE_MS || stats.state !== 'open') return;
        if (receivedThen !== null && silent < SILENT_MS) return;
        judging = true;
        const bytes = await received(pc);
        judging = false;
        if (id !== generation || unanswered === null || stats.state !== 'open') return;
        if (receivedThen === null) {
          receivedThen = { bytes };
        } else {
          if (bytes !== null && receivedThen.bytes !== null && bytes > receivedThen.bytes) {
            heard();  // alive, its page held up: asked afresh
            return;
          }
          clearInterval(timer);
          lost(id, `its page has not answered for ${SILENT_MS / 1000} s`);
        }
      }, ALIVE_MS);
    };
    if (ch.readyState === 'open') start();
    else ch.onopen = start;
  }

  // While the pages are connected, how: directly or through the relay, and the round trip, from
  // the connection's selected candidate pair (looked at again every 2 s: ICE may move to another).
  function showPath(id, connection) {
    const look = async () => {
      if (id !== generation || stats.state !== 'open') {
        clearInterval(timer);
        pathLine.hidden = true;
        return;
      }
      try {
        const all = new Map();
        (await connection.getStats()).forEach((r) => all.set(r.id, r));
        const transport = [...all.values()].find((r) => r.type === 'transport' && r.selectedCandidatePairId);
        const pair = transport && all.get(transport.selectedCandidatePairId);
        if (!pair || id !== generation || stats.state !== 'open') return;
        const ends = [all.get(pair.localCandidateId), all.get(pair.remoteCandidateId)];
        const relayed = ends.some((c) => c && c.candidateType === 'relay');
        const rtt = typeof pair.currentRoundTripTime === 'number' ? Math.round(pair.currentRoundTripTime * 1000) : null;
        pathLine.textContent = `Connected ${relayed ? 'through the relay' : 'directly'}` +
          (rtt === null ? '.' : `, round trip ${rtt} ms.`);
        pathLine.hidden = false;
      } catch (e) {
        // a connection closing meanwhile: the next look ends it
      }
    };
    const timer = setInterval(look, 2000);
    look();
  }

  function wire(id, ch) {
    channel = ch;
    ch.onopen = () => {
      if (id !== generation) return;
      setState('open');
      invitationBox.hidden = true;
      answerBox.hidden = true;
      tell(role === 'host'
        ? 'Connected. A new game starts from the title: you are player 1, the guest is player 2.'
        : 'Connected. A new game starts from the title: you are player 2, the host is player 1.');
      fold(true);
      showPath(id, pc);
      whenGameRuns(() => {
        if (id !== generation) return;
        // ?predict=0: a guest that shows its keys only when the host's events bring them.
        Module._kazum_net_open(role === 'host' ? 1 : new URLSearchParams(location.search).get('predict') === '0' ? 2 : 0);
        document.getElementById('screen').focus({ preventScroll: true });
      });
    };
    ch.onmessage = (e) => {
      if (id !== generation || stats.state !== 'open') return;
      heard();
      const text = typeof e.data === 'string' ? e.data : new TextDecoder().decode(e.data);
      toGame((size) => Module._kazum_net_received(size), text);
    };
    // An error comes before the close when the other page's connection ends with it (its page
    // closing, or its game ending): only the close, or the pages' own channel, says which.
    let failed = false;
    ch.onerror = (e) => {
      const error = e && e.error;
      // 12: the other side's own abort (RFC 4960's "User-Initiated Abort").
      failed = !(error && error.sctpCauseCode === 12);
    };
    ch.onclose = () => lost(id, failed ? 'the connection failed' : 'the other page closed the connection',
      failed ? LOST : CLOSED);
  }

  // The guest's page cannot know when the host pastes its answer, nothing coming from the host
  // without a path; its ICE gives up on a host that has not connected yet, and comes back when it
  // does. So it says what it sees, once, and waits on.
  let waitedFor = -1;
  function guestWaits(id) {
    if (id !== generation || stats.state !== 'answering' || waitedFor === id) return;
    waitedFor = id;
    tell(`${say.textContent} Nothing has come from the host's page yet: if they have connected ` +
         `with this answer, ${noPath()}.`);
  }

  function relayOf(servers) {
    relays = servers.filter((v) => v.username).map((v) => v.urls);
    refusals = [];
  }

  function watch(id, connection) {
    // "disconnected" comes and goes with the network's hiccups: the pings decide (at once if the
    // other page has gone, since its pongs stop).
    connection.addEventListener('connectionstatechange', () => {
      const failed = connection.connectionState === 'failed';
      // A guest's checks give up on a host that has not connected yet, maybe.
      if (failed && stats.state === 'answering') guestWaits(id);
      else if (failed) lost(id, stats.state === 'open' ? 'the network between the pages failed' : noPath());
      if (connection.connectionState === 'closed') lost(id, 'the other page closed the connection');
    });
    // A relay that refuses says why (401: the credentials); one that is not there only times out.
    connection.addEventListener('icecandidateerror', (e) => {
      if (id === generation && /^turns?:/.test(e.url || '') && e.errorCode !== 701) {
        refusals.push(`${e.errorCode} ${e.errorText || ''}`.replace(/[\s.]+$/, ''));
      }
    });
  }

  // ---- the host: the invitation, then the guest's answer ----

  async function host() {
    drop();
    const id = generation;
    role = 'host';
    setState('preparing');
    button.disabled = true;
    invitationBox.hidden = true;
    answerBox.hidden = true;
    tell('Preparing the invitation\u2026');
    try {
      const since = performance.now();
      const ice = await iceServers();
      if (id !== generation) return;
      pc = new RTCPeerConnection({ iceServers: ice.servers });
      relayOf(ice.servers);
      watch(id, pc);
      wire(id, pc.createDataChannel('kazum', { ordered: true }));
      wireLink(id, pc.createDataChannel(LINK, { ordered: true }));
      await pc.setLocalDescription(await pc.createOffer());
      await gathered(pc, since);
      if (id !== generation) return;
      if (!hasCandidates(pc.localDescription.sdp)) {
        throw new Error('this machine found no network address for it');
      }
      const code = await pack(pc.localDescription);
      invitationText.value = location.href.split('#')[0] + JOIN + code;
      answerText.value = '';
      answerText.readOnly = false;
      answerCopy.hidden = true;
      connectButton.hidden = false;
      invitationBox.hidden = false;
      answerBox.hidden = false;
      setState('inviting');
      button.disabled = false;
      tell('Send this invitation link to the other player (copy it into a message). ' +
           'When they send back their answer code, paste it into "Answer" and press "Connect".' + ice.note +
           loopbackWarning());
    } catch (e) {
      if (id !== generation) return;
      setState('idle');
      button.disabled = false;
      tell(`The invitation could not be made: ${e.message || e}.`);
    }
  }

  async function connect() {
    if (role !== 'host' || !pc || stats.state !== 'inviting') return;
    const id = generation;
    let answer;
    try {
      answer = await unpack(answerText.value, 'answer');
    } catch (e) {
      tell(`This answer code cannot be used: ${e.message}. Paste the whole code the other player sent.`);
      return;
    }
    try {
      setState('connecting');
      await pc.setRemoteDescription(answer);
      if (id !== generation) return;
      if (stats.state === 'connecting') tell('Connecting to the guest\u2026');
      setTimeout(() => { if (id === generation && stats.state === 'connecting') lost(id, noPath()); }, NO_PATH_MS);
    } catch (e) {
      if (id !== generation) return;
      setState('inviting');
      tell(`This answer code does not answer this invitation: ${e.message || e}. ` +
           'Ask the other player to open the latest invitation link.');
    }
  }

  // ---- the guest: an invitation link opened ----

  async function join(code) {
    drop();
    const id = generation;
    role = 'guest';
    setState('preparing');
    button.disabled = true;
    tell('Reading the invitation\u2026');
    try {
      let offer;
      try {
        offer = await unpack(code, 'offer');
      } catch (e) {
        throw new Error(`the link's invitation cannot be used (${e.message}); ask for a new link`);
      }
      const since = performance.now();
      const ice = await iceServers();
      if (id !== generation) return;
      pc = new RTCPeerConnection({ iceServers: ice.servers });
      relayOf(ice.servers);
      watch(id, pc);
      pc.ondatachannel = (e) => {
        if (id !== generation) return;
        if (e.channel.label === LINK) wireLink(id, e.channel);
        else wire(id, e.channel);
      };
      await pc.setRemoteDescription(offer);
      await pc.setLocalDescription(await pc.createAnswer());
      await gathered(pc, since);
      if (id !== generation) return;
      if (!hasCandidates(pc.localDescription.sdp)) throw new Error('this machine found no network address for it');
      if (stats.state !== 'preparing') return;  // opened already
      answerText.value = await pack(pc.localDescription);
      answerText.readOnly = true;
      answerCopy.hidden = false;
      connectButton.hidden = true;
      invitationBox.hidden = true;
      answerBox.hidden = false;
      setState('answering');
      button.disabled = false;
      tell('Send this answer code back to the player who invited you (copy it into a message). ' +
           'The game starts here as soon as they connect with it.' + ice.note);
      setTimeout(() => guestWaits(id), NO_PATH_MS);
    } catch (e) {
      if (id !== generation) return;
      setState('idle');
      button.disabled = false;
      tell(`Joining failed: ${e.message || e}.`);
    }
  }

  async function copy(input) {
    input.select();
    try {
      await navigator.clipboard.writeText(input.value);
      tell(`${say.textContent.replace(/ \(copied\.\)$/, '')} (copied.)`);
    } catch (e) {
      document.execCommand && document.execCommand('copy');
    }
  }

  // While an invitation, an answer or a game is under way the button shows the panel again;
  // otherwise it makes a new invitation.
  button.addEventListener('click', () => {
    if (['preparing', 'inviting', 'connecting', 'answering', 'open'].includes(stats.state)) {
      panel.hidden = false;
      fold(false);
      return;
    }
    host();
  });
  connectButton.addEventListener('click', connect);
  answerText.addEventListener('keydown', (e) => { if (e.key === 'Enter') connect(); });
  $('online-invitation-copy').addEventListener('click', () => copy(invitationText));
  answerCopy.addEventListener('click', () => copy(answerText));
  $('online-close').addEventListener('click', () => {
    panel.hidden = true;
    document.getElementById('screen').focus({ preventScroll: true });
  });
  // Closing the page says so to the other page, and ends the connection at once.
  window.addEventListener('pagehide', () => {
    if (link && link.readyState === 'open') link.send('bye');
    closing = true;
    if (pc) pc.close();
  });

  // The game's side.
  Module.kazum.online = {
    send(text) {
      if (channel && channel.readyState === 'open') channel.send(text);
    },
    // The game closed the connection (its end, or a fault): what is queued leaves first.
    close(why) {
      if (stats.state !== 'open') return;
      setState('ended');
      const ch = channel;
      const connection = pc;
      if (ch) ch.close();
      // The pings stop with it (the other page's run ends by the game's own words, not by silence).
      if (link) link.close();
      // The channel's last messages leave before the connection goes.
      setTimeout(() => { if (connection) connection.close(); }, 3000);
      pc = null;
      channel = null;
      link = null;
      generation++;
      console.log(`kazum: online: closed (${why})`);
    },
    status(text) {
      tell(text);
    },
    // The online run is over: "Play online" may start another.
    ended() {
      if (stats.state === 'open') setState('ended');
      button.disabled = false;
    },
  };

  // An invitation link opened: at the page's start, or in the address bar of a page already open.
  function joinFromAddress() {
    if (!location.hash.startsWith(JOIN)) return;
    const code = location.hash.slice(JOIN.length);
    // A reload does not join again with an offer that is used up.
    history.replaceState(null, '', location.pathname + location.search);
    join(code);
  }
  window.addEventListener('hashchange', joinFromAddress);
  joinFromAddress();
})();
