// Component gallery for the front-end tests and their screenshots.
import { html, useState, useRef } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { t } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { VariantIcon, VARIANT_ICONS } from '../../core/variant-icons.js';
import { AppLogo } from '../../components/app-logo.js';
import { Button, Pill } from '../../components/buttons.js';
import { CaptionButtons } from '../../components/caption-buttons.js';
import { TitleBar } from '../../components/title-bar.js';
import { WindowHeader, ProsceniumHairline } from '../../components/window-header.js';
import { DetentSlider } from '../../components/detent-slider.js';
import { SegmentedControl } from '../../components/segmented.js';
import { Switch } from '../../components/switch.js';
import { FitText } from '../../components/fit-text.js';
import { useCompactFallback } from '../../components/compact-fallback.js';

styleSheet(new URL('./gallery.css', import.meta.url));

const ICONS = ['speaker.wave.2.fill', 'speaker.slash', 'shuffle', 'die.face.5', 'checkmark.circle.fill', 'lock.fill',
  'pause.circle.fill', 'chevron.right', 'gearshape', 'clock.arrow.circlepath', 'sparkles', 'xmark.circle.fill',
  'party.popper', 'barcode.viewfinder', 'tortoise.fill', 'text.bubble.fill'];
const VARIANTS = [['tv'], ['portal', 'vortex'], ['portal', 'astral'], ['scan', 'dotBlocks'], ['confetti', 'paper'],
  ['chroma'], ['abyss'], ['bloom'], ['shredder', null, 'scissors']];

function Slider({ id, initial, ...rest }) {
  const [step, setStep] = useState(initial);
  return html`<div class="g-slider" data-slider=${id}>
    <${DetentSlider} step=${step} onChange=${(s) => setStep(s)} label=${id} valueText=${`${step * 5}%`} ...${rest} />
    <span class="g-value">${step}</span>
  </div>`;
}

function CompactRow() {
  const row = useRef(null);
  const title = useRef(null);
  const compact = useCompactFallback(row, title, 'row');
  return html`<div class="g-compact" data-compact=${compact ? 'compact' : 'full'} ref=${row}>
    <span class="g-compact-title" ref=${title}>${compact ? 'Short' : 'Launch at login with the system'}</span>
    <${Switch} on=${true} />
  </div>`;
}

export default function Gallery() {
  const [on, setOn] = useState(true);
  const [mode, setMode] = useState('system');
  return html`<div class="g-root" data-panel-root>
    <${WindowHeader} symbol="sparkles" title="Component gallery" resizable=${true}>
      <${Pill} class="g-pill">Pill</${Pill}>
    </${WindowHeader}>
    <div class="g-body">
      <section class="g-row">
        <${AppLogo} size=${48} />
        <${AppLogo} size=${48} paused=${true} />
        <span class="g-wordmark">Brindlewick</span>
      </section>
      <section class="g-row">
        <${Button} variant="primary">Primary</${Button}>
        <${Button}>Secondary</${Button}>
        <${Button} variant="destructive">Delete</${Button}>
        <${Button} variant="primary" size="small">Small</${Button}>
        <${Button} size="large">Large</${Button}>
        <${Button} variant="primary" disabled>Disabled</${Button}>
      </section>
      <section class="g-row">
        <button type="button" class="g-switch-row" data-switch="main" onClick=${() => setOn(!on)}>
          <${Switch} on=${on} /> ${on ? 'On' : 'Off'}</button>
        <${Switch} on=${false} />
        <${Switch} on=${true} small=${true} />
        <${Switch} on=${true} tint="var(--bw-green)" />
        <${SegmentedControl} label="Appearance" value=${mode} onChange=${setMode}
          options=${[{ value: 'system', label: 'System' }, { value: 'light', label: 'Light' }, { value: 'dark', label: 'Dark' }]} />
        <span data-mode>${mode}</span>
      </section>
      <section class="g-col">
        <${Slider} id="zero" initial=${0} />
        <${Slider} id="one" initial=${1} />
        <${Slider} id="full" initial=${20} />
        <${Slider} id="volume" initial=${10} volume=${true} />
        <${Slider} id="off" initial=${7} disabled=${true} />
      </section>
      <section class="g-row g-captions">
        <div class="g-caption" data-captions="full"><${CaptionButtons} /></div>
        <div class="g-caption" data-captions="fixed"><${CaptionButtons} maximize=${false} /></div>
      </section>
      <div class="g-titlebar"><${TitleBar} title=${t('Settings')} /></div>
      <section class="g-col">
        <${ProsceniumHairline} state="running" />
        <${ProsceniumHairline} state="quiet" />
        <${ProsceniumHairline} state="paused" />
      </section>
      <section class="g-row">
        ${ICONS.map((name) => html`<${Icon} name=${name} size=${16} label=${name} />`)}
      </section>
      <section class="g-row">
        ${VARIANTS.map(([effect, style, fallback]) => html`<${VariantIcon} effect=${effect} style=${style} fallback=${fallback} />`)}
      </section>
      <section class="g-row g-variants">
        ${Object.keys(VARIANT_ICONS).map((key) => {
          const [effect, style] = key.split('.');
          return html`<${VariantIcon} effect=${effect} style=${style} size=${20} label=${key} />`;
        })}
      </section>
      <section class="g-row"><${CompactRow} /></section>
      <section class="g-row">
        <div class="g-fit" data-fit-box="shrink"><${FitText}>A slightly long title</${FitText}></div>
        <div class="g-fit" data-fit-box="floor"><${FitText}>A title that is far too long for this little box</${FitText}></div>
        <div class="g-fit g-fit-tall" data-fit-box="wrap"><${FitText}>A title that is far too long for this box</${FitText}></div>
        <div class="g-fit" data-fit-box="line"><${FitText} wrap=${false}>A one-line label far too long</${FitText}></div>
      </section>
    </div>
  </div>`;
}
