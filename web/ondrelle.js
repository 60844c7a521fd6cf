// The page's half of the browser backend: loads the production's build (with WebAssembly SIMD
// where the browser has it), its music and its packed data, waits for the viewer's gesture,
// then steps the production once per animation frame, shows its frames on the canvas at 4:3 and
// plays its music through an AudioWorklet.
'use strict';

(function () {
    const WIDTH = 320, HEIGHT = 200, ASPECT_X = 4, ASPECT_Y = 3;
    const SAMPLE_RATE = 44100;
    const MUSIC_FILE = 'ondrel.mo3', DATA_FILE = 'ondrel.dat';

    const page = {
        canvas: document.getElementById('screen'),
        card: document.getElementById('card'),
        cardText: document.getElementById('card-text'),
        messages: document.getElementById('messages'),
        fullscreenButton: document.getElementById('fullscreen'),
    };
    const params = new URLSearchParams(location.search);

    // What a test reads over the DevTools protocol.
    const state = {
        build: '', phase: 'loading', status: null, order: 0, row: 0, messages: [],
        calls: [], hashes: [], firstFrameAt: null, startedAt: null, orderStarts: {},
        fadeStartedAt: null, endedAt: null, starvedMs: 0,
    };
    window.ondrelle = state;

    // --- Choosing the build -----------------------------------------------------------------

    // A module with one i32x4 operation: valid only where WebAssembly SIMD is supported.
    const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10,
                                       1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);
    function simdSupported() {
        try { return WebAssembly.validate(SIMD_PROBE); } catch (e) { return false; }
    }

    function loadScript(url) {
        return new Promise((resolve, reject) => {
            const script = document.createElement('script');
            script.src = url;
            script.onload = resolve;
            script.onerror = () => reject(new Error('cannot load ' + url));
            document.head.appendChild(script);
        });
    }

    async function fetchOptional(name) {
        const response = await fetch(name);
        return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
    }

    // --- Messages ---------------------------------------------------------------------------

    function say(line) {
        state.messages.push(line);
        console.log(line);
    }

    function showFailure(lines) {
        page.card.hidden = true;
        page.messages.hidden = false;
        page.messages.textContent = lines.join('\n');
    }

    // --- Presentation -----------------------------------------------------------------------

    const frame = document.createElement('canvas');    // the 320x200 picture
    frame.width = WIDTH;
    frame.height = HEIGHT;
    const frameContext = frame.getContext('2d');
    const frameImage = frameContext.createImageData(WIDTH, HEIGHT);
    const sharp = document.createElement('canvas');    // a whole multiple of it, nearest neighbour
    const sharpContext = sharp.getContext('2d');
    const screenContext = page.canvas.getContext('2d');

    // The 4:3 rectangle, centred, that fills as much of the canvas as it can.
    function letterbox(width, height) {
        let w = width, h = Math.floor(width * ASPECT_Y / ASPECT_X);
        if (h > height) {
            h = height;
            w = Math.floor(height * ASPECT_X / ASPECT_Y);
        }
        return {x: Math.floor((width - w) / 2), y: Math.floor((height - h) / 2), w: w, h: h};
    }

    function fitCanvas() {
        const ratio = window.devicePixelRatio || 1;
        const w = Math.max(1, Math.round(page.canvas.clientWidth * ratio));
        const h = Math.max(1, Math.round(page.canvas.clientHeight * ratio));
        if (page.canvas.width !== w || page.canvas.height !== h) {
            page.canvas.width = w;
            page.canvas.height = h;
        }
    }

    // As on the desktop: columns and rows repeated a whole number of times, then smoothed down
    // to the 4:3 rectangle, so the picture stays crisp without uneven rows.
    function present(rgba) {
        frameImage.data.set(rgba);
        frameContext.putImageData(frameImage, 0, 0);
        fitCanvas();
        const box = letterbox(page.canvas.width, page.canvas.height);
        const scale = Math.max(1, Math.floor(box.w / WIDTH));
        const rowRepeat = Math.ceil(box.h * scale / (box.w / WIDTH) / HEIGHT) || 1;
        if (sharp.width !== WIDTH * scale || sharp.height !== HEIGHT * rowRepeat) {
            sharp.width = WIDTH * scale;
            sharp.height = HEIGHT * rowRepeat;
        }
        sharpContext.imageSmoothingEnabled = false;
        sharpContext.drawImage(frame, 0, 0, sharp.width, sharp.height);
        screenContext.fillStyle = '#000';
        screenContext.fillRect(0, 0, page.canvas.width, page.canvas.height);
        screenContext.imageSmoothingEnabled = true;
        screenContext.imageSmoothingQuality = 'high';
        screenContext.drawImage(sharp, box.x, box.y, box.w, box.h);
    }

    function toggleFullscreen() {
        if (document.fullscreenElement)
            document.exitFullscreen();
        else
            document.documentElement.requestFullscreen().catch(() => {});
    }

    // --- Music ------------------------------------------------------------------------------

    const audio = {
        context: null, node: null, pushed: 0, played: 0, contextFrame: 0,
        fadesAsked: 0, fadesSeen: 0, fading: false,
    };

    async function openAudio() {
        audio.context = new AudioContext({sampleRate: SAMPLE_RATE, latencyHint: 'interactive'});
        await audio.context.audioWorklet.addModule('audio_worklet.js');
        await audio.context.resume();
    }

    // A fresh player for each run: the last one ended with its fade.
    function newPlayer() {
        if (audio.node)
            audio.node.disconnect();
        audio.node = new AudioWorkletNode(audio.context, 'ondrelle-player',
                                          {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
        audio.node.port.onmessage = (event) => {
            const m = event.data;
            audio.played = m.played;
            audio.contextFrame = m.contextFrame;
            audio.fadesSeen = m.fades;
            audio.fading = m.fading;
            state.starvedMs = m.starved * 1000 / audio.context.sampleRate;
        };
        audio.node.connect(audio.context.destination);
        audio.pushed = audio.played = audio.contextFrame = 0;
        audio.fadesAsked = audio.fadesSeen = 0;
        audio.fading = false;
    }

    // The context's frame reaching the speaker now.
    function speakerFrame() {
        const rate = audio.context.sampleRate;
        if (audio.context.getOutputTimestamp) {
            const stamp = audio.context.getOutputTimestamp();
            if (stamp.contextTime > 0)
                return (stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000) * rate;
        }
        return (audio.context.currentTime - (audio.context.outputLatency || audio.context.baseLatency || 0)) * rate;
    }

    const host = {
        present: present,
        keyPending: () => keys.pending,
        sampleRate: () => audio.context ? audio.context.sampleRate : 0,
        audioStart: newPlayer,
        audioPush: (frames) => {
            audio.pushed += frames.length / 2;
            audio.node.port.postMessage({type: 'frames', frames: frames}, [frames.buffer]);
        },
        audioQueued: () => audio.pushed - audio.played,
        audioHeardFrame: () => {
            if (!audio.contextFrame)
                return 0;
            return Math.min(audio.pushed, Math.max(0, audio.played + (speakerFrame() - audio.contextFrame)));
        },
        audioFade: (milliseconds) => {
            audio.fadesAsked += 1;
            state.fadeStartedAt = performance.now();
            audio.node.port.postMessage({type: 'fade', milliseconds: milliseconds});
        },
        // Until the worklet has taken the latest fade and played it out.
        audioFading: () => audio.fadesSeen < audio.fadesAsked || audio.fading,
        audioStop: () => audio.node.port.postMessage({type: 'stop'}),
        reportError: (message) => say(message),
        frameDrawn: (order, row, now, high, low) => {
            const hash = (high >>> 0).toString(16).padStart(8, '0') + (low >>> 0).toString(16).padStart(8, '0');
            state.calls.push([order, row, now]);
            state.hashes.push(hash);
            state.order = order;
            state.row = row;
            if (state.firstFrameAt === null)
                state.firstFrameAt = performance.now();
            if (!(order in state.orderStarts))
                state.orderStarts[order] = {now: now, starvedMs: state.starvedMs};
        },
    };

    // --- Keys -------------------------------------------------------------------------------

    const keys = {pending: false};
    let start = null;           // set once the page is ready for the gesture

    function onKey(event) {
        if (event.repeat)
            return;
        if (event.key === 'f' || event.key === 'F') {
            toggleFullscreen();
            return;
        }
        if (start)
            start();
        else if (state.phase === 'waiting' || state.phase === 'playing')
            keys.pending = true;
    }

    // --- The run ----------------------------------------------------------------------------

    let module = null;

    function phaseName(phase) {
        return ['waiting', 'playing', 'fading', 'over'][phase] || 'over';
    }

    function finished(status) {
        state.phase = 'over';
        state.status = status;
        state.endedAt = performance.now();
        clearInterval(pumpTimer);
        if (status !== 0) {
            showFailure(state.messages.length ? state.messages : ['The production stopped (status ' + status + ').']);
            return;
        }
        page.cardText.textContent = 'Play again: click or press a key';
        page.card.hidden = false;
        start = begin;
    }

    function call(name) {
        try {
            return module['_' + name]();
        } catch (e) {
            // A failure that ends the program (a scene that cannot be loaded) ends the run here.
            if (e && e.name === 'ExitStatus') {
                finished(e.status);
                return null;
            }
            throw e;
        }
    }

    let pumpTimer = null;

    function frameLoop() {
        const going = call('web_step');
        if (going === null)
            return;
        state.phase = phaseName(call('web_phase'));
        if (going)
            requestAnimationFrame(frameLoop);
        else
            finished(call('web_status'));
    }

    async function begin() {
        start = null;
        page.card.hidden = true;
        keys.pending = false;
        state.calls = [];
        state.hashes = [];
        state.order = state.row = 0;
        state.status = null;
        state.orderStarts = {};
        state.starvedMs = 0;
        state.firstFrameAt = null;
        state.startedAt = performance.now();
        if (!audio.context)
            await openAudio();
        state.phase = 'waiting';
        const exitAtEnd = params.get('exit-at-end') === '1' ? 1 : 0;
        let going;
        try {
            going = module._web_begin(exitAtEnd);
        } catch (e) {
            if (e && e.name === 'ExitStatus') {
                finished(e.status);
                return;
            }
            throw e;
        }
        if (!going) {
            finished(call('web_status'));
            return;
        }
        pumpTimer = setInterval(() => call('web_pump_audio'), 50);
        requestAnimationFrame(frameLoop);
    }

    async function load() {
        const forced = params.get('build');
        const build = forced === 'plain' || !simdSupported() ? 'ondrelle_plain' : 'ondrelle_simd';
        state.build = build;
        const [music, data] = await Promise.all([fetchOptional(MUSIC_FILE), fetchOptional(DATA_FILE),
                                                 loadScript(build + '.js')]);
        module = await OndrelleModule({
            ondrelleHost: host,
            print: (line) => say(line),
            printErr: (line) => say(line),
            onExit: (status) => { state.status = status; },
            locateFile: (path) => path,
        });
        if (music)
            module.FS.writeFile('/' + MUSIC_FILE, music);
        if (data)
            module.FS.writeFile('/' + DATA_FILE, data);
        module.FS.chdir('/');
        state.phase = 'ready';
        page.cardText.textContent = 'Click or press a key to start';
        start = begin;
    }

    window.addEventListener('keydown', onKey);
    page.card.addEventListener('click', () => { if (start) start(); });
    page.canvas.addEventListener('click', () => { if (start) start(); });
    page.fullscreenButton.addEventListener('click', (event) => { event.stopPropagation(); toggleFullscreen(); });
    load().catch((error) => {
        say(String(error.message || error));
        showFailure(state.messages);
    });
})();
