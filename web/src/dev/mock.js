// Development host for a plain browser: answers "ready" with a sample state and logs the rest.
// Never loaded inside the program.
const SAMPLE_STATE = {
  type: 'state',
  app_version: '1.7.1',
  build: 110,
  channel: 'release',
  resolved_language: new URLSearchParams(location.search).get('lang') || 'en',
  settings: { appearance: new URLSearchParams(location.search).get('appearance') || 'system', volume: 10 },
  supported_languages: [{ code: 'en', name: 'English' }],
  catalog: [],
};

export function createDevHost(deliver) {
  return {
    receive(message) {
      console.debug('[dev host] page sent', message);
      if (message.type === 'ready') setTimeout(() => deliver(structuredClone(SAMPLE_STATE)), 0);
    },
  };
}
