// Online play on the page (prepended to the emscripten output after touch.js): two pages joined by
// a WebRTC data channel, with no server but the one serving the page. "Play online" makes the
// host's invitation, a link to this page carrying its offer; the guest's page opening the link
// makes an answer code that the host pastes back and connects with. Both offer and answer carry
// every candidate (gathering has ended before they are shown), so nothing else is exchanged.
// ?stun=URL[,URL...] names STUN servers (none by default: a local network needs none).
//
// The game (web_main.cpp) plays over the channel once it opens: kazum_net_open starts a new run,
// what arrives goes in through kazum_net_received, its end through kazum_net_closed, and the game
// sends through Module.kazum.online.send.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const JOIN = '#join=';
  const GATHER_WITHIN_MS = 15000;  // candidates take milliseconds here, seconds with STUN

  // Figures for the tests.
  const stats = { role: null, state: 'idle', opened: 0, said: [] };
  window.kazumOnline = stats;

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
    #online-close { position: absolute; right: 0.5em; top: 0.4em; }`;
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
  const invitationBox = $('online-invitation');
  const invitationText = $('online-invitation-text');
  const answerBox = $('online-answer');
  const answerText = $('online-answer-text');
  const answerCopy = $('online-answer-copy');
  const connectButton = $('online-connect');

  let pc = null;
  let channel = null;
  let role = null;        // 'host' or 'guest'
  let closing = false;    // this side closed the channel: its end is no news
  let generation = 0;     // one per connection attempt, so late events of an old one are ignored

  function tell(text) {
    say.textContent = text;
    stats.said.push(text);
    panel.hidden = false;
  }

  function setState(state) {
    stats.state = state;
  }

  function iceServers() {
    const stun = new URLSearchParams(location.search).get('stun');
    if (!stun) return [];
    const urls = stun.split(',').map((u) => u.trim()).filter((u) => u);
    return urls.length ? [{ urls }] : [];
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

  // Waits until the connection has gathered all its candidates (or long enough).
  function gathered(connection) {
    return new Promise((resolve) => {
      if (connection.iceGatheringState === 'complete') { resolve(); return; }
      const timer = setTimeout(resolve, GATHER_WITHIN_MS);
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
    closing = false;
  }

  // The connection ended by the other side or the network, not by this page.
  function lost(id, why) {
    if (id !== generation || closing || stats.state === 'lost' || stats.state === 'ended') return;
    const wasOpen = stats.state === 'open';
    setState('lost');
    if (wasOpen && Module._kazum_net_closed) toGame(() => Module._kazum_net_closed(), why);
    if (wasOpen) {
      tell(role === 'host'
        ? `The connection with the guest is lost: ${why}. Your keyboard plays both players now.`
        : `The connection with the host is lost: ${why}. The online game is over.`);
    } else {
      tell(`The connection could not be made: ${why}. Press "Play online" to try again.`);
    }
    button.disabled = false;
  }

  function wire(id, ch) {
    channel = ch;
    ch.onopen = () => {
      if (id !== generation) return;
      setState('open');
      stats.opened++;
      invitationBox.hidden = true;
      answerBox.hidden = true;
      tell(role === 'host'
        ? 'Connected. A new game starts from the title: you are player 1, the guest is player 2.'
        : 'Connected. A new game starts from the title: you are player 2, the host is player 1.');
      whenGameRuns(() => {
        if (id !== generation) return;
        Module._kazum_net_open(role === 'host' ? 1 : 0);
        document.getElementById('screen').focus({ preventScroll: true });
      });
    };
    ch.onmessage = (e) => {
      if (id !== generation || stats.state !== 'open') return;
      const text = typeof e.data === 'string' ? e.data : new TextDecoder().decode(e.data);
      toGame((size) => Module._kazum_net_received(size), text);
    };
    ch.onclose = () => lost(id, 'the other page closed the connection');
    ch.onerror = () => lost(id, 'the connection failed');
  }

  function watch(id, connection) {
    connection.addEventListener('connectionstatechange', () => {
      if (connection.connectionState === 'failed') lost(id, 'the network between the pages failed');
      if (connection.connectionState === 'closed') lost(id, 'the other page closed the connection');
    });
  }

  // ---- the host: the invitation, then the guest's answer ----

  async function host() {
    drop();
    const id = generation;
    role = 'host';
    stats.role = role;
    setState('preparing');
    button.disabled = true;
    invitationBox.hidden = true;
    answerBox.hidden = true;
    tell('Preparing the invitation\u2026');
    try {
      pc = new RTCPeerConnection({ iceServers: iceServers() });
      watch(id, pc);
      wire(id, pc.createDataChannel('kazum', { ordered: true }));
      await pc.setLocalDescription(await pc.createOffer());
      await gathered(pc);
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
           'When they send back their answer code, paste it into "Answer" and press "Connect".');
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
    stats.role = role;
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
      pc = new RTCPeerConnection({ iceServers: iceServers() });
      watch(id, pc);
      pc.ondatachannel = (e) => { if (id === generation) wire(id, e.channel); };
      await pc.setRemoteDescription(offer);
      await pc.setLocalDescription(await pc.createAnswer());
      await gathered(pc);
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
           'The game starts here as soon as they connect with it.');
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
  // Closing the page ends the connection at once, so the other page hears of it at once.
  window.addEventListener('pagehide', () => { closing = true; if (pc) pc.close(); });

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
      // The channel's last messages leave before the connection goes.
      setTimeout(() => { if (connection) connection.close(); }, 3000);
      pc = null;
      channel = null;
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
