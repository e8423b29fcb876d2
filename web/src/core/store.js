// The app state: every "state" message merged shallowly into the one before, so members that only
// the full state carries (the catalogue) survive the incremental states.
import { on } from './bridge.js';
import { useState, useEffect, useRef } from './lib.js';

let state = null;
const subscribers = new Set();
let resolveFirst;
export const firstState = new Promise((resolve) => (resolveFirst = resolve));

// Steps a state message waits for before any page sees it (the tables of a newly chosen language),
// so that the state and what it needs arrive in one render. Messages keep their order.
const preparers = [];
let queue = null;

export function prepareState(fn) {
  preparers.push(fn);
}

function deliver(message) {
  state = { ...state, ...message };
  resolveFirst(state);
  for (const fn of [...subscribers]) fn(state);
}

function admit(message) {
  const waits = preparers.map((fn) => fn(message)).filter((w) => w && typeof w.then === 'function');
  if (!waits.length) return deliver(message);
  return Promise.all(waits).catch(() => {}).then(() => deliver(message));
}

on('state', (message) => {
  const step = queue ? queue.then(() => admit(message)) : admit(message);
  if (!step) return;
  queue = step;
  step.then(() => {
    if (queue === step) queue = null;
  });
});

export const getState = () => state;

export function subscribe(fn) {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useAppState() {
  const [value, setValue] = useState(state);
  useEffect(() => {
    setValue(state);
    return subscribe(setValue);
  }, []);
  return value;
}

export function createStore(initial) {
  let value = initial;
  const listeners = new Set();
  const store = {
    get: () => value,
    set(patch) {
      const next = typeof patch === 'function' ? patch(value) : patch;
      value = { ...value, ...next };
      for (const fn of [...listeners]) fn(value);
    },
    subscribe(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    use(selector = (v) => v) {
      const [selected, setSelected] = useState(() => selector(value));
      const selectorRef = useRef(selector);
      selectorRef.current = selector;
      useEffect(() => {
        const update = (v) => {
          const next = selectorRef.current(v);
          setSelected((prev) => (Object.is(prev, next) ? prev : next));
        };
        update(value);
        return store.subscribe(update);
      }, []);
      return selected;
    },
  };
  return store;
}
