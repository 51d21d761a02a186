// The page's sound transport (linked into the program as a JavaScript
// library; its C++ end is audio_worklet.cpp). The mixer renders blocks on
// the page's thread; an AudioWorkletProcessor plays them on the browser's
// audio thread from a queue deep enough to ride out a stalled frame, so the
// show's frames no longer decide whether the sound keeps flowing.
//
// The page's side owns everything the browser decides: the audio context,
// the worklet node, whether sound can play now, and the gestures that turn
// it back on (a context that is suspended, interrupted, closed, or that
// never started). While sound is off the page tells the user how to turn it
// on (Module.onSoundOff) and the C++ end mixes by the clock, so the songs
// keep time.
//
// For the tests and the figures, window.nimbraAudio holds the output's
// state: the transport, the context, the queue's depth and the underruns
// the worklet has counted.

var LibraryNimbraAudio = {
  $NimbraAudio__deps: ['$dynCall'],
  $NimbraAudio: {
    outputs: {},
    nextId: 1,
    // The page's thread looks at the queue at least this often even when no
    // block has been played (a suspended context plays none, and the songs
    // must go on by the clock then).
    kPumpMs: 20,
    // A context that is not running this long after it was made, resumed or
    // suspended gets the notice: a context being started is not running for
    // a few milliseconds, and the notice must not flash then.
    kNoticeDelayMs: 400,
    // After the show ends, the worklet plays out its queue before the
    // context closes; a worklet that never says it has drained is closed
    // after this much more than its queue.
    kDrainSlackMs: 500,

    // The processor, run in the AudioWorkletGlobalScope from a blob of its
    // own source: the page stays one set of files, and the worklet needs no
    // address of its own on the host.
    processor: function () {
      class NimbraQueue extends AudioWorkletProcessor {
        constructor() {
          super();
          this.blocks = [];      // interleaved stereo Float32Arrays, oldest first
          this.offset = 0;       // frames of the first block already played
          this.queue = 0;        // the page's number of the current queue
          this.played = 0;       // whole blocks played from it
          this.started = false;  // a block has come since the queue began
          this.underruns = 0;    // quanta asked for with nothing queued, once started
          this.framesPlayed = 0; // every frame taken from a block, whatever the queue
          this.ending = false;
          var self = this;
          this.port.onmessage = function (event) { self.take(event.data); };
        }
        take(message) {
          if (message.queue !== this.queue) {
            // A new queue: what was mixed before the sound stopped is stale.
            this.queue = message.queue;
            this.blocks = [];
            this.offset = 0;
            this.played = 0;
            this.started = false;
          }
          if (message.block) {
            this.blocks.push(message.block);
            this.started = true;
          }
          if (message.end) this.ending = true;
        }
        report() {
          this.port.postMessage({ queue: this.queue, played: this.played, underruns: this.underruns,
                                  framesPlayed: this.framesPlayed });
        }
        process(inputs, outputs) {
          var left = outputs[0][0];
          var right = outputs[0].length > 1 ? outputs[0][1] : null;
          var n = left.length;
          var at = 0;
          var playedOne = false;
          while (at < n && this.blocks.length > 0) {
            var block = this.blocks[0];
            var frames = block.length >> 1;
            var take = Math.min(n - at, frames - this.offset);
            for (var k = 0; k < take; ++k) {
              var from = 2 * (this.offset + k);
              left[at + k] = block[from];
              if (right) right[at + k] = block[from + 1];
            }
            at += take;
            this.offset += take;
            this.framesPlayed += take;
            if (this.offset === frames) {
              this.blocks.shift();
              this.offset = 0;
              ++this.played;
              playedOne = true;
            }
          }
          if (at < n) {
            left.fill(0, at);
            if (right) right.fill(0, at);
            if (this.started && !this.ending) {
              ++this.underruns;
              playedOne = true;
            }
          }
          if (playedOne) this.report();
          if (this.ending && this.blocks.length === 0) {
            this.port.postMessage({ drained: true, underruns: this.underruns, framesPlayed: this.framesPlayed });
            return false;
          }
          return true;
        }
      }
      registerProcessor('nimbra-queue', NimbraQueue);
    },

    available: function () {
      var Context = window.AudioContext || window.webkitAudioContext;
      return typeof AudioWorkletNode === 'function' && typeof Context === 'function' &&
             'audioWorklet' in Context.prototype && typeof Blob === 'function' && typeof URL === 'function';
    },

    moduleUrl: function () {
      if (!NimbraAudio.url) {
        var source = '(' + NimbraAudio.processor.toString() + ')();\n';
        NimbraAudio.url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      }
      return NimbraAudio.url;
    },

    playing: function (out) {
      return !out.closed && !out.failed && out.node !== null && out.context !== null &&
             out.context.state === 'running';
    },

    publish: function (out) {
      var shown = window.nimbraAudio || {};
      shown.transport = 'worklet';
      shown.context = out.context;
      shown.state = out.closed ? 'closed' : out.failed ? 'failed' : out.context ? out.context.state : 'none';
      shown.playing = NimbraAudio.playing(out);
      shown.queueMs = out.queueMs;
      shown.blockFrames = out.blockFrames;
      shown.rate = out.rate;
      shown.underruns = out.underruns;
      shown.framesPlayed = out.framesPlayed;
      shown.framesMixed = out.framesMixed;
      shown.framesLetGo = out.framesLetGo;
      shown.contextsMade = out.contextsMade;
      window.nimbraAudio = shown;
    },

    // Whether the page says that sound is off: after the short grace a
    // starting context gets, and never once the output is closed.
    noticeLater: function (out) {
      clearTimeout(out.noticeTimer);
      var off = !out.closed && !NimbraAudio.playing(out);
      if (!off) {
        NimbraAudio.soundOff(out, false);
        return;
      }
      out.noticeTimer = setTimeout(function () {
        NimbraAudio.soundOff(out, !out.closed && !NimbraAudio.playing(out));
      }, NimbraAudio.kNoticeDelayMs);
    },

    soundOff: function (out, off) {
      if (out.noticeShown === off) return;
      out.noticeShown = off;
      if (typeof Module['onSoundOff'] === 'function') Module['onSoundOff'](off);
    },

    // The state may have changed: the notice, the published state, and a
    // look at the queue (a context that runs again is filled at once).
    changed: function (out) {
      if (out.closed) return;
      var playing = NimbraAudio.playing(out);
      if (out.wasPlaying && !playing) NimbraAudio.newQueue(out);
      out.wasPlaying = playing;
      NimbraAudio.publish(out);
      NimbraAudio.noticeLater(out);
      NimbraAudio.pump(out);
    },

    // The worklet drops what it holds and counts from zero: blocks mixed
    // before the sound stopped are not played when it comes back.
    newQueue: function (out) {
      out.queue = (out.queue + 1) >>> 0;
      out.played = 0;
      if (out.node) out.node.port.postMessage({ queue: out.queue });
    },

    pump: function (out) {
      if (out.closed || out.pumping) return;
      out.pumping = true;
      try {
        dynCall('vi', out.pumpFunction, [out.self]);
      } catch (error) {
        // The program has ended under the output (the runtime exited
        // without closing it): nothing is left to mix.
        console.log('nimbra: sound output stopped: ' + error);
        NimbraAudio.close(out);
      } finally {
        out.pumping = false;
      }
    },

    // The context the page made and unlocked in the user's first gesture
    // (shell.html, prepareSound), when it runs at the output's rate: WebKit
    // lets a context start outside a gesture only if it was started inside
    // one, and the output opens a frame after the click on Run. Taken once;
    // a context made later (a closed one replaced) comes from a gesture.
    takePrepared: function (rate) {
      var sdl = Module['SDL2'];
      var context = sdl && sdl.audioContext;
      if (!context || context.state === 'closed' || context.sampleRate !== rate) return null;
      sdl.audioContext = undefined;   // the worklet's now; SDL's node is not used
      context.resume();
      return context;
    },

    makeContext: function (out) {
      var Context = window.AudioContext || window.webkitAudioContext;
      var context = NimbraAudio.takePrepared(out.rate);
      if (!context) {
        try {
          context = new Context({ sampleRate: out.rate });
        } catch (error) {
          console.log('nimbra: no audio context at ' + out.rate + ' Hz: ' + error);
          out.failed = true;
          return;
        }
      }
      out.context = context;
      out.node = null;
      out.failed = false;
      ++out.contextsMade;
      context.onstatechange = function () { if (out.context === context) NimbraAudio.changed(out); };
      context.audioWorklet.addModule(NimbraAudio.moduleUrl()).then(function () {
        if (out.closed || out.context !== context) return;
        var node = new AudioWorkletNode(context, 'nimbra-queue',
                                        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
        node.port.onmessage = function (event) {
          if (out.node !== node) return;
          var m = event.data;
          if (typeof m.underruns === 'number') out.underruns = out.underrunsBefore + m.underruns;
          if (typeof m.framesPlayed === 'number') out.framesPlayed = out.framesPlayedBefore + m.framesPlayed;
          if (m.drained) {
            NimbraAudio.finish(out);
            return;
          }
          if (m.queue === out.queue) out.played = m.played;
          NimbraAudio.publish(out);
          NimbraAudio.pump(out);
        };
        node.connect(context.destination);
        node.port.postMessage({ queue: out.queue });
        out.node = node;
        NimbraAudio.changed(out);
      }).catch(function (error) {
        if (out.context !== context) return;
        console.log('nimbra: the sound worklet would not start: ' + error);
        out.failed = true;
        NimbraAudio.changed(out);
      });
      // A context made after the page's first click may start at once;
      // one made before it waits for a gesture (below).
      NimbraAudio.resume(out);
    },

    resume: function (out) {
      var context = out.context;
      if (!context || context.state === 'running' || context.state === 'closed') return;
      var resumed = context.resume();
      if (resumed && resumed.catch) {
        resumed.catch(function (error) {
          if (out.context !== context) return;
          console.log('nimbra: the audio context would not resume: ' + error);
          out.failed = true;
          NimbraAudio.changed(out);
        });
      }
    },

    // A click, a tap or a key: the user's gesture lets the page start sound.
    // A context that can be resumed is; one that is closed or broken is
    // replaced by a new one.
    gesture: function (out) {
      if (out.closed || NimbraAudio.playing(out)) return;
      if (!out.context || out.failed || out.context.state === 'closed') {
        NimbraAudio.retire(out);
        NimbraAudio.makeContext(out);
      } else {
        NimbraAudio.resume(out);
      }
      NimbraAudio.changed(out);
    },

    // Lets the current context go; the worklet's count so far is kept.
    retire: function (out) {
      var context = out.context;
      if (!context) return;
      out.underrunsBefore = out.underruns;
      out.framesPlayedBefore = out.framesPlayed;
      out.context = null;
      out.node = null;
      context.onstatechange = null;
      if (context.state !== 'closed') context.close().catch(function () {});
      NimbraAudio.newQueue(out);
    },

    finish: function (out) {
      clearTimeout(out.drainTimer);
      var context = out.context;
      out.context = null;
      out.node = null;
      if (context && context.state !== 'closed') context.close().catch(function () {});
      NimbraAudio.publish(out);
    },

    close: function (out) {
      if (out.closed) return;
      out.closed = true;
      clearInterval(out.timer);
      clearTimeout(out.noticeTimer);
      NimbraAudio.soundOff(out, false);
      NimbraAudio.gestures.forEach(function (name) { window.removeEventListener(name, out.onGesture, true); });
      delete NimbraAudio.outputs[out.id];
      if (out.node && out.context && out.context.state === 'running') {
        // What is queued plays out (the mixer's fade to silence is in it),
        // then the context closes.
        out.node.port.postMessage({ queue: out.queue, end: true });
        out.drainTimer = setTimeout(function () { NimbraAudio.finish(out); }, out.queueMs + NimbraAudio.kDrainSlackMs);
      } else {
        NimbraAudio.finish(out);
      }
      NimbraAudio.publish(out);
    },

    gestures: ['pointerdown', 'mousedown', 'touchend', 'keydown'],

    // Where the browser has no AudioWorklet, SDL's audio node plays on a
    // context of SDL's own (Module.SDL2.audioContext, made once the output
    // opens): the page still says when that context is not running, and a
    // gesture resumes it. SDL keeps the context, so a closed one cannot be
    // replaced here.
    kSdlLookMs: 250,
    kSdlLooksMost: 240,   // a minute: an output that never opened has nothing to watch
    watchSdl: function () {
      var watcher = { noticeShown: false };
      var looks = 0;
      var timer = setInterval(function () {
        var sdl = Module['SDL2'];
        var context = sdl && sdl.audioContext;
        if (!context) {
          if (++looks >= NimbraAudio.kSdlLooksMost) clearInterval(timer);
          return;
        }
        clearInterval(timer);
        var noticeTimer = 0;
        var changed = function () {
          clearTimeout(noticeTimer);
          if (context.state === 'running') {
            NimbraAudio.soundOff(watcher, false);
            return;
          }
          noticeTimer = setTimeout(function () {
            NimbraAudio.soundOff(watcher, context.state !== 'running');
          }, NimbraAudio.kNoticeDelayMs);
        };
        context.addEventListener('statechange', changed);
        NimbraAudio.gestures.forEach(function (name) {
          window.addEventListener(name, function () {
            if (context.state === 'suspended' || context.state === 'interrupted') context.resume().catch(function () {});
          }, true);
        });
        if (typeof addOnExit === 'function') {
          addOnExit(function () {
            clearTimeout(noticeTimer);
            context.removeEventListener('statechange', changed);
            NimbraAudio.soundOff(watcher, false);
          });
        }
        changed();
      }, NimbraAudio.kSdlLookMs);
    },
  },

  nb_worklet_open__deps: ['$NimbraAudio'],
  nb_worklet_open: function (rate, blockFrames, defaultQueueMs, pumpFunction, self) {
    if (!NimbraAudio.available()) {
      NimbraAudio.watchSdl();
      return 0;
    }
    // The figures ask for other depths (tests/web/audio_depth.mjs); the
    // C++ end holds any number to its bounds.
    var asked = Number(window.nimbraAudioQueueMs);
    var out = {
      id: NimbraAudio.nextId++, rate: rate, blockFrames: blockFrames,
      queueMs: asked > 0 ? Math.round(asked) : defaultQueueMs,
      pumpFunction: pumpFunction, self: self,
      context: null, node: null, failed: false, closed: false, wasPlaying: false, pumping: false,
      queue: 0, played: 0, underruns: 0, underrunsBefore: 0, contextsMade: 0,
      framesPlayed: 0, framesPlayedBefore: 0, framesMixed: 0, framesLetGo: 0,
      noticeShown: false, noticeTimer: 0, drainTimer: 0, timer: 0,
    };
    NimbraAudio.outputs[out.id] = out;
    out.onGesture = function () { NimbraAudio.gesture(out); };
    NimbraAudio.gestures.forEach(function (name) { window.addEventListener(name, out.onGesture, true); });
    out.timer = setInterval(function () { NimbraAudio.pump(out); }, NimbraAudio.kPumpMs);
    if (typeof addOnExit === 'function') addOnExit(function () { NimbraAudio.close(out); });
    NimbraAudio.makeContext(out);
    NimbraAudio.publish(out);
    NimbraAudio.noticeLater(out);
    return out.id;
  },

  nb_worklet_close__deps: ['$NimbraAudio'],
  nb_worklet_close: function (id) {
    var out = NimbraAudio.outputs[id];
    if (out) NimbraAudio.close(out);
  },

  nb_worklet_queue_ms__deps: ['$NimbraAudio'],
  nb_worklet_queue_ms: function (id) {
    var out = NimbraAudio.outputs[id];
    return out ? out.queueMs : 0;
  },

  nb_worklet_playing__deps: ['$NimbraAudio'],
  nb_worklet_playing: function (id) {
    var out = NimbraAudio.outputs[id];
    return out && NimbraAudio.playing(out) ? 1 : 0;
  },

  nb_worklet_queue__deps: ['$NimbraAudio'],
  nb_worklet_queue: function (id) {
    var out = NimbraAudio.outputs[id];
    return out ? out.queue : 0;
  },

  nb_worklet_played__deps: ['$NimbraAudio'],
  nb_worklet_played: function (id) {
    var out = NimbraAudio.outputs[id];
    return out ? out.played : 0;
  },

  // What one look had the mixer render: `sent` frames posted, `letGo`
  // mixed by the clock while nothing could play them.
  nb_worklet_mixed__deps: ['$NimbraAudio'],
  nb_worklet_mixed: function (id, sent, letGo) {
    var out = NimbraAudio.outputs[id];
    if (!out) return;
    out.framesMixed += sent + letGo;
    out.framesLetGo += letGo;
    NimbraAudio.publish(out);
  },

  nb_worklet_post__deps: ['$NimbraAudio'],
  nb_worklet_post: function (id, interleaved, frames) {
    var out = NimbraAudio.outputs[id];
    if (!out || !out.node) return;
    // A copy of its own, handed over to the audio thread without another.
    var block = HEAPF32.slice(interleaved >> 2, (interleaved >> 2) + 2 * frames);
    out.node.port.postMessage({ queue: out.queue, block: block }, [block.buffer]);
  },
};

mergeInto(LibraryManager.library, LibraryNimbraAudio);
