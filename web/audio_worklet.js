// Plays the music frames that the page decodes, in order, and tells the page how far it has
// got, so that the page can tell which frame the listener hears. The fade at the end runs here,
// on the samples as they are played.
class OndrellePlayer extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];          // Float32Arrays of interleaved stereo frames
        this.offset = 0;          // into queue[0], in floats
        this.queued = 0;          // frames waiting
        this.played = 0;          // music frames played so far
        this.starved = 0;         // frames played as silence since the queue ran dry
        this.gain = 1;
        this.gainStep = 0;
        this.rampFrames = 0;
        this.stopped = false;
        this.quanta = 0;
        this.fades = 0;           // fades asked for so far; one is over when rampFrames is 0
        this.port.onmessage = (event) => this.receive(event.data);
    }

    receive(message) {
        if (message.type === 'frames') {
            this.queue.push(message.frames);
            this.queued += message.frames.length / 2;
        } else if (message.type === 'fade') {
            const frames = Math.max(1, Math.round(message.milliseconds * sampleRate / 1000));
            this.rampFrames = frames;
            this.gainStep = -this.gain / frames;
            this.fades += 1;
        } else if (message.type === 'stop') {
            this.stopped = true;
        }
    }

    process(inputs, outputs) {
        const left = outputs[0][0];
        const right = outputs[0][1] || left;
        for (let i = 0; i < left.length; ++i) {
            if (this.rampFrames > 0) {
                this.gain += this.gainStep;
                if (--this.rampFrames === 0)
                    this.gain = 0;
            }
            if (this.queue.length === 0) {
                left[i] = right[i] = 0;
                if (this.played > 0 && !this.stopped)
                    this.starved += 1;
                continue;
            }
            const block = this.queue[0];
            left[i] = block[this.offset] * this.gain;
            right[i] = block[this.offset + 1] * this.gain;
            this.offset += 2;
            this.played += 1;
            this.queued -= 1;
            if (this.offset >= block.length) {
                this.queue.shift();
                this.offset = 0;
            }
        }
        // currentFrame is the context's frame at the start of this quantum.
        if (++this.quanta % 4 === 0 || this.rampFrames > 0 || this.queue.length === 0)
            this.port.postMessage({type: 'clock', contextFrame: currentFrame + left.length,
                                   played: this.played, queued: this.queued, fades: this.fades, starved: this.starved,
                                   fading: this.rampFrames > 0});
        return !this.stopped;
    }
}

registerProcessor('ondrelle-player', OndrellePlayer);
