// Small hooks of the guide page over its flow and tweens.
import { useState, useEffect, useLayoutEffect, useReducer } from '../../core/lib.js';

// Draws again whenever the flow changes.
export function useFlow(flow) {
  const [, bump] = useReducer((n) => n + 1, 0);
  useEffect(() => flow.subscribe(() => bump()), [flow]);
  return flow;
}

// A tween's value, following it frame by frame.
export function useTween(tween) {
  const [value, setValue] = useState(tween.value);
  useEffect(() => {
    setValue(tween.value);
    return tween.subscribe(setValue);
  }, [tween]);
  return value;
}

// The element's size as laid out, updated when it changes.
export function useSize(ref) {
  const [size, setSize] = useState(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const read = () => {
      const r = el.getBoundingClientRect();
      setSize((old) => (old && old.w === r.width && old.h === r.height ? old : { w: r.width, h: r.height }));
    };
    read();
    const observer = new ResizeObserver(read);
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref.current]);
  return size;
}

// Runs `fn` after `count` animation frames.
export function afterFrames(count, fn) {
  if (count <= 0) {
    fn();
    return;
  }
  requestAnimationFrame(() => afterFrames(count - 1, fn));
}

// True `delay` ms after `key` last changed (at once with no delay); false before.
export function useDelayed(key, delay) {
  const [ready, setReady] = useState(delay <= 0);
  useEffect(() => {
    if (delay <= 0) {
      setReady(true);
      return undefined;
    }
    setReady(false);
    const timer = setTimeout(() => setReady(true), delay);
    return () => clearTimeout(timer);
  }, [key, delay]);
  return ready;
}
