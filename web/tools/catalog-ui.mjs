// The effect, style and sound texts the pages show (English source strings, which are also the
// translation keys), written to gen/catalog-ui.js at build time.

export const EFFECT_SYMBOL = {
  tv: 'tv', confetti: 'party.popper', portal: 'circle.dotted.circle', mower: 'leaf', sticker: 'note',
  prism: 'camera.aperture', ascii: 'terminal', scan: 'barcode.viewfinder', flux: 'rays',
  shield: 'shield.lefthalf.filled', dust: 'wind', chroma: 'circles.hexagonpath', abyss: 'flame.circle',
  spectrum: 'hurricane', collage: 'square.stack.3d.forward.dottedline', bloom: 'camera.macro',
  shredder: 'scissors', incinerate: 'flame.fill', corrode: 'flask.fill', bullseye: 'scope',
};

export const EFFECT_DETAIL = {
  tv: 'The window switches off like an old television, collapsing to a line and a dot.',
  confetti: 'The window bursts into a shower of confetti.',
  portal: 'The window is pulled into a swirling pixel portal.',
  mower: 'A lawn mower drives across and trims the window away.',
  sticker: 'The window peels off the screen like a sticker.',
  prism: 'The window folds through a prism of light.',
  ascii: 'The window dissolves into glowing text characters.',
  scan: 'A scanning beam breaks the window into pixels.',
  flux: 'The window rises away on streams of light.',
  shield: 'An energy shield closes over the window and absorbs it.',
  dust: 'The window crumbles into drifting dust.',
  chroma: 'The window splits into red, green and blue dots.',
  abyss: 'The window sinks into a flaming abyss.',
  spectrum: 'The window melts into a flowing spectrum of colour.',
  collage: 'The window is cut up into a glitching collage.',
  bloom: 'The window blossoms into petals and drifts away.',
  shredder: 'The window is fed through a paper shredder.',
  incinerate: 'The window burns away from the edges.',
  corrode: 'The window corrodes and drips away.',
  bullseye: 'The window is shot out of the screen.',
};

export const STYLE_DETAIL = {
  'portal.vortex': 'A spinning vortex draws the pixels inward.',
  'portal.astral': 'Pixels stream into a starry rift.',
  'portal.celestial': 'A calm horizon of light takes the window in.',
  'ascii.neon': 'Bright neon characters rain down the window.',
  'ascii.mosaic': 'A mosaic of characters replaces the window tile by tile.',
  'ascii.phosphor': 'Green phosphor text fades like an old terminal.',
  'ascii.ringwriter': 'Characters orbit outward in rings.',
  'ascii.cipher': 'The window scrambles into a cipher and vanishes.',
  'scan.sweep': 'One beam sweeps the window from top to bottom.',
  'scan.drift': 'The scanned pixels drift gently away.',
  'scan.pulse': 'Pulses of light scan the window in waves.',
  'scan.dotBlocks': 'The window breaks into counting dot blocks.',
  'confetti.paper': 'Classic paper confetti flutters down.',
  'confetti.popcorn': 'The window pops like popcorn.',
  'confetti.petals': 'Soft petals scatter instead of paper.',
  'sticker.mesh': 'The sticker tears off along a mesh.',
  'sticker.prism': 'A holographic sticker peels away.',
  'sticker.vinyl': 'A glossy vinyl sticker peels off in one pull.',
  'prism.pleats': 'The window folds into crisp pleats of light.',
  'prism.iris': 'An iris closes over the window.',
  'prism.kaleido': 'A kaleidoscope turns the window into patterns.',
  'flux.spire': 'Light gathers into a rising spire.',
  'flux.monolith': 'The window becomes a monolith of light.',
  'flux.aurora': 'Ribbons of aurora carry the window away.',
  'shield.dome': 'A dome of energy closes over the window.',
  'shield.hexwall': 'A wall of hexagons absorbs the window.',
  'shield.sentinel': 'A sentinel field taps the window out of existence.',
  'dust.siphon': 'The dust is siphoned into a single point.',
  'dust.gust': 'A gust of wind blows the dust away.',
  'dust.nebula': 'The dust settles into a floating nebula.',
  'chroma.mitosis': 'Colour cells divide and drift apart.',
  'chroma.orbit': 'Three colour dots orbit and fade.',
  'chroma.shock': 'A colour shock wave shatters the window.',
  'abyss.eye': 'An eye opens in the dark and swallows the window.',
  'abyss.comet': 'A shadow comet tears through the window.',
  'abyss.nova': 'The window collapses into a burning nova.',
  'spectrum.sunrise': 'Warm sunrise colours wash the window away.',
  'spectrum.prismatica': 'Prismatic bands of colour flow across.',
  'spectrum.ripple': 'Colour ripples spread until the window is gone.',
  'collage.worm': 'A glitch worm eats through the window.',
  'collage.databend': 'The window bends into corrupted data.',
  'collage.ransom': 'The window is cut into ransom-note letters.',
  'bloom.dandelion': 'Dandelion seeds float away.',
  'bloom.anemone': 'Anemone petals open and fall.',
  'bloom.prismfur': 'A shimmering fur of light blooms and fades.',
  'bloom.bouquet': 'A bouquet of flowers bursts open.',
  'bloom.thornvine': 'Thorny vines weave over the window.',
};

const SOUND_DETAIL = {
  'click': 'A short, dry click.', 'whine': 'A rising electronic whine.', 'zap': 'A quick electric zap.',
  'soft': 'A soft, muted pop.', 'popper': 'A party popper going off.', 'chime': 'A bright single chime.',
  'arcade-warp': 'A retro arcade warp sound.', 'gravity-well': 'A deep pull into a gravity well.',
  'pixel-crunch': 'Crunchy pixels breaking apart.', 'astral-rift': 'A shimmering rift opening.',
  'celestial-horizon': 'A calm, airy swell.', 'firecracker': 'A crackling firecracker.',
  'paper-rain': 'Paper pieces raining down.', 'corn-pop': 'A single popcorn pop.',
  'corn-crackle': 'Popcorn crackling in a pan.', 'corn-bounce': 'Popcorn bouncing around.',
  'breeze': 'A gentle breeze.', 'wind-chime': 'Wind chimes in a light wind.', 'harp': 'A short harp glissando.',
  'mowing': 'A small lawn mower passing by.', 'mesh-rip': 'Fabric mesh ripping.', 'foil-peel': 'Foil peeling off.',
  'vinyl-peel': 'A vinyl sticker peeling off.', 'precision-iris': 'A precise mechanical iris closing.',
  'crystal-pleat': 'Crystal folds clinking.', 'prism-pulse': 'A pulsing prism tone.',
  'telemetry': 'Telemetry beeps.', 'keystream': 'A stream of typed keys.', 'phosphor-wipe': 'An old screen wiping clear.',
  'ring-orbit': 'Tones circling in orbit.', 'cipher-sweep': 'A sweeping scrambled tone.', 'laser-scan': 'A laser scan pass.',
  'sparkle-dust': 'Sparkling dust.', 'grid-counter': 'A counter ticking across a grid.', 'peg-pop': 'Pegs popping out.',
  'flux-spire': 'A rising tone of light.', 'silver-etch': 'A fine metallic etch.', 'dipole-hum': 'A low electric hum.',
  'aegis-pulse': 'A shield pulsing on.', 'hex-deflect': 'A hexagon shield deflecting.', 'sentinel-tap': 'A sentinel tap.',
  'dust-siphon': 'Dust drawn into a siphon.', 'ash-breeze': 'Ash carried off by a breeze.', 'dune-shear': 'Sand shearing off a dune.',
  'nebula-float': 'A slow floating swell.', 'rgb-mitosis': 'Bubbly colour cells dividing.', 'triad-orbit': 'Three tones orbiting.',
  'chladni-wave': 'A resonant plate wave.', 'abyss-eye': 'A dark eye opening.', 'shadow-comet': 'A comet rushing past.',
  'impact-nova': 'A heavy impact and burst.', 'solar-wisp': 'A light solar wisp.', 'spectrum-dawn': 'A warm rising chord.',
  'sea-current': 'A flowing sea current.', 'flare-vortex': 'A flaring vortex.', 'aurora-veil': 'A shimmering aurora.',
  'caustic-drop': 'A drop into clear water.', 'clear-ripple': 'A clean ripple.', 'worm-glitch': 'A glitchy digital worm.',
  'stipple-echo': 'A stippled echo.', 'tape-splice': 'Tape being spliced.', 'paper-rip': 'Paper ripping.',
  'prism-click': 'A glassy click.', 'velvet-bloom': 'A soft velvet bloom.', 'plume-pop': 'A feathery pop.',
  'silk-breeze': 'Silk in a breeze.', 'petal-pop': 'Petals popping open.', 'vine-weave': 'Vines weaving together.',
  'paper-shred': 'A paper shredder at work.', 'scissor-snip': 'A scissor snip.', 'lighter-blaze': 'A lighter catching flame.',
  'acid-drain': 'Bubbling acid draining.', 'sniper-crack': 'A distant sniper crack.', 'revolver-triple': 'Three revolver shots.',
  'shotgun-boom': 'A shotgun boom.', 'rpg-detonation': 'A rocket detonation.',
};

const TITLE_WORDS = { rgb: 'RGB', rpg: 'RPG' };
const titleOf = (id) => id.split('-').map((w) => TITLE_WORDS[w] ?? w[0].toUpperCase() + w.slice(1)).join(' ');
export const SOUND_TITLE = Object.fromEntries(Object.keys(SOUND_DETAIL).map((id) => [id, titleOf(id)]));
export { SOUND_DETAIL };

export function catalogUiJs() {
  const table = (name, obj) => `export const ${name} = Object.freeze(${JSON.stringify(obj, null, 2)});\n`;
  return '// Generated from web/tools/catalog-ui.mjs at build time; do not edit.\n' +
    table('EFFECT_SYMBOL', EFFECT_SYMBOL) + table('EFFECT_DETAIL', EFFECT_DETAIL) +
    table('STYLE_DETAIL', STYLE_DETAIL) + table('SOUND_TITLE', SOUND_TITLE) + table('SOUND_DETAIL', SOUND_DETAIL);
}
