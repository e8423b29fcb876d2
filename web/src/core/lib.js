// The only way components reach the framework. The vendor builds are imported by path: the
// pages carry no inline script, so there is no import map to resolve bare names.
import { h, render, Fragment, createContext, toChildArray, cloneElement } from '/vendor/preact.module.js';
import {
  useState, useEffect, useLayoutEffect, useRef, useMemo, useCallback, useContext, useReducer, useId,
} from '/vendor/preact-hooks.module.js';
import htm from '/vendor/htm.module.js';

export const html = htm.bind(h);

export {
  h, render, Fragment, createContext, toChildArray, cloneElement,
  useState, useEffect, useLayoutEffect, useRef, useMemo, useCallback, useContext, useReducer, useId,
};

export function cx(...parts) {
  return parts.filter(Boolean).join(' ');
}
