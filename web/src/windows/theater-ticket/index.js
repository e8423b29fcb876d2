// The ticket window: a transparent 900 x 360 canvas on which the ticket leaves a lit slot when the
// theater opens and is drawn back into it when it closes, tilts towards the pointer or sways by
// itself, and carries a foil that follows the light. The host decides when it enters and leaves;
// the page only moves.
import { html, useState, useEffect, useRef } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { send, on } from '../../core/bridge.js';
import { host, useWindowTitle } from '../../core/host.js';
import { useTheaterState, useCloseKey } from '../theater/shared.js';
import { RecapTicket } from '../theater/ticket-face.js';
import { ticketFrame, hoverPoint, tiltFor, shadowFilter, TICKET } from './motion.js';

styleSheet(new URL('./ticket.css', import.meta.url));

const AUTO_FRAME_MS = 1000 / 30;

// The page's clock; read on every frame rather than taken from the frame callback.
const clock = () => performance.now();

function useTimeline() {
  const [timeline, setTimeline] = useState({ mode: 'waiting', start: 0 });
  useEffect(() => {
    const stopEnter = on('theater_enter', (m) => setTimeline({ mode: m.mode === 'fade' ? 'fade-in' : 'eject', start: clock() }));
    const stopExit = on('theater_exit', (m) => setTimeline({ mode: m.mode === 'fade' ? 'fade-out' : 'return', start: clock() }));
    return () => {
      stopEnter();
      stopExit();
    };
  }, []);
  return timeline;
}

// The signature line's reveal after a dice roll: the old line fades up and out, the new one
// rises into place.
function useReveal(noteClean) {
  const [reveal, setReveal] = useState({ phase: 'idle', note: null, animated: false });
  const timers = useRef([]);
  // The line on the ticket now: the one a roll is showing, else the state's.
  const current = useRef(noteClean);
  current.current = reveal.note ?? noteClean;
  useEffect(() => {
    const cancel = () => {
      timers.current.forEach(clearTimeout);
      timers.current = [];
    };
    const stop = on('theater_signature_roll', (m) => {
      cancel();
      if (!m.animate) {
        setReveal({ phase: 'idle', note: null, animated: false });
        return;
      }
      const next = typeof m.next_note === 'string' ? m.next_note : '';
      setReveal({ phase: 'rollingOut', note: current.current, animated: true });
      timers.current.push(setTimeout(() => setReveal({ phase: 'stagingIn', note: next, animated: false }), 90));
      timers.current.push(setTimeout(() => setReveal({ phase: 'idle', note: next, animated: true }), 106));
      timers.current.push(setTimeout(() => setReveal({ phase: 'idle', note: null, animated: false }), 400));
    });
    return () => {
      stop();
      cancel();
    };
  }, []);
  return reveal;
}

export default function TheaterTicketWindow({ dark }) {
  const ts = useTheaterState();
  const timeline = useTimeline();
  const [now, setNow] = useState(clock);
  const [hover, setHover] = useState(null);
  const noteClean = ts?.model?.note_clean ?? '';
  const reveal = useReveal(noteClean);

  const reduceMotion = Boolean(ts?.reduce_motion);
  const closing = Boolean(ts?.closing) || timeline.mode === 'return' || timeline.mode === 'fade-out';
  const auto = Boolean(ts?.model?.auto_motion) && !reduceMotion && !closing;
  const f = ticketFrame(timeline.mode, now - timeline.start, reduceMotion);
  const running = !f.done || auto;

  useWindowTitle('ticket');

  // Frames while the timeline runs; the sway alone needs no more than 30 a second.
  useEffect(() => {
    if (!running) return undefined;
    let id = 0;
    let last = -Infinity;
    const tick = () => {
      const t = clock();
      const f2 = ticketFrame(timeline.mode, t - timeline.start, reduceMotion);
      if (!f2.done || t - last >= AUTO_FRAME_MS) {
        last = t;
        setNow(t);
      }
      id = requestAnimationFrame(tick);
    };
    id = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(id);
  }, [running, timeline, reduceMotion]);

  useCloseKey(() => send('theater_close'));

  const usableHover = closing || reduceMotion ? null : hover;
  const tilt = tiltFor({ hover: usableHover, auto, reduceMotion, seconds: now / 1000 });
  const smooth = !auto && !reduceMotion;
  const glare = dark ? 'rgba(255, 255, 255, 0.34)' : 'rgba(255, 255, 255, 0.18)';
  const note = reveal.note ?? noteClean;

  const onMove = (e) => setHover(hoverPoint(e.clientX, e.clientY));
  const onDown = (e) => {
    if (e.button === 0 && !closing) host.startDrag();
  };

  return html`<div class="bw-tk-canvas" data-mode=${timeline.mode} data-done=${f.done ? 'true' : 'false'}>
    <div class="bw-tk-clip" style=${{ clipPath: f.clip ? `inset(${TICKET.y}px 0 0 0)` : 'none' }}>
      <div class="bw-tk-motion" style=${{
        transform: `translateY(${f.y}px) perspective(1636px) rotateX(${f.tilt}deg) scale(${f.scale})`,
        opacity: f.opacity,
      }}>
        <div class="bw-tk-tilt" style=${{
          transform: `perspective(1752px) rotateX(${tilt.rx}deg) rotateY(${tilt.ry}deg)`,
          transition: smooth ? 'transform 160ms ease-out' : 'none',
        }}>
          <div class="bw-tk-shade" style=${{
            filter: shadowFilter(tilt),
            transition: smooth ? 'filter 160ms ease-out' : 'none',
          }}>
            ${ts?.model && html`<${RecapTicket} ts=${ts} unit=${tilt.light} note=${note} reveal=${reveal.phase}
              revealAnimated=${reveal.animated} sweep=${f.glint} glare=${glare} />`}
          </div>
        </div>
      </div>
    </div>
    <div class="bw-tk-slot" style=${{ opacity: f.slot.opacity, transform: `scaleX(${f.slot.scaleX})` }}></div>
    <div class="bw-tk-spark" style=${{ opacity: f.spark.opacity, transform: `scale(${f.spark.scale})` }}></div>
    <div class="bw-tk-hit" onPointerMove=${onMove} onPointerLeave=${() => setHover(null)} onPointerDown=${onDown}></div>
  </div>`;
}
