import { Camera, Clock, Monitor, Zap } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import {
  autostartGet,
  autostartSet,
  getIdleMinutes,
  getScreenshotInterval,
  setIdleMinutes,
  setScreenshotInterval,
} from '../../lib/bridge';
import { PillGroup, type PillOption } from '../../components/pills';
import { Row, RowText, Section, ValueHeading } from './settings-parts';

const INTERVAL_OPTIONS: readonly PillOption<number>[] = [0, 5, 10, 15].map((minutes) => ({
  id: minutes,
  label: minutes === 0 ? 'Apagado' : `${minutes}m`,
}));
/** The tracker's own threshold, shown until the stored one has been read. */
const DEFAULT_IDLE_MINUTES = 8;

/** "Seguimiento": start at login, the idle slider and the screenshot interval. */
export function TrackingSection() {
  const [autostart, setAutostart] = useState(true);
  const [idleMinutes, setIdleMinutesShown] = useState(DEFAULT_IDLE_MINUTES);
  // The value the core holds, to put back when a change is refused.
  const storedIdle = useRef<number | null>(null);
  const [interval, setIntervalMinutes] = useState(0);

  useEffect(() => {
    let current = true;
    getScreenshotInterval().then(
      (minutes) => current && setIntervalMinutes(minutes),
      (error: unknown) => console.error('Failed to get screenshot interval:', error),
    );
    getIdleMinutes().then(
      (minutes) => {
        if (!current) return;
        storedIdle.current = minutes;
        setIdleMinutesShown(minutes);
      },
      (error: unknown) => console.error('Failed to get idle minutes:', error),
    );
    autostartGet().then(
      (enabled) => current && setAutostart(enabled),
      (error: unknown) => console.error('Failed to read start at login:', error),
    );
    return () => {
      current = false;
    };
  }, []);

  // The switch mirrors the real login entry, so a refused change is put back.
  const toggleAutostart = async () => {
    const next = !autostart;
    setAutostart(next);
    try {
      await autostartSet(next);
    } catch (error) {
      console.error('Failed to set start at login:', error);
      setAutostart(!next);
    }
  };

  // The tracker reads the threshold at its next cycle, so each step of the slider is sent.
  const chooseIdle = async (minutes: number) => {
    setIdleMinutesShown(minutes);
    try {
      await setIdleMinutes(minutes);
      storedIdle.current = minutes;
    } catch (error) {
      console.error('Failed to set idle minutes:', error);
      if (storedIdle.current !== null) setIdleMinutesShown(storedIdle.current);
    }
  };

  const chooseInterval = async (minutes: number) => {
    // The choice stays on screen even when the core refuses it.
    setIntervalMinutes(minutes);
    try {
      await setScreenshotInterval(minutes);
    } catch (error) {
      console.error('Failed to set screenshot interval:', error);
    }
  };

  return (
    <Section icon={Monitor} color="text-accent" title="Seguimiento">
      <Row>
        <RowText
          icon={Zap}
          iconColor="text-warning"
          title="Inicio automático al iniciar sesión"
          line="Comenzar el seguimiento cuando se enciende el ordenador"
        />
        <button
          type="button"
          role="switch"
          aria-checked={autostart}
          aria-label="Inicio automático al iniciar sesión"
          onClick={() => void toggleAutostart()}
          className={`relative h-6 w-11 shrink-0 rounded-full transition-colors ${autostart ? 'bg-accent' : 'bg-border'}`}
        >
          <span
            className={`absolute top-0.5 left-0.5 h-5 w-5 rounded-full bg-white transition-transform ${autostart ? 'translate-x-5' : ''}`}
          />
        </button>
      </Row>
      <Row>
        <div className="flex-1">
          <ValueHeading
            icon={Clock}
            title="Tiempo de inactividad"
            line="Marcar como inactivo tras inactividad"
            testId="idle-value"
            value={`${idleMinutes} min`}
          />
          <input
            type="range"
            min={2}
            max={10}
            step={1}
            value={idleMinutes}
            aria-label="Tiempo de inactividad"
            onChange={(event) => void chooseIdle(Number(event.target.value))}
            className="mt-3 w-full accent-accent"
          />
          <div className="flex justify-between text-xs text-text-secondary">
            <span>2 min</span>
            <span>10 min</span>
          </div>
        </div>
      </Row>
      <Row>
        <div className="flex-1">
          <ValueHeading
            icon={Camera}
            title="Intervalo de capturas"
            line="Capturar pantallas para verificación de actividad"
            testId="interval-value"
            value={interval === 0 ? 'Apagado' : `${interval} min`}
          />
          <PillGroup
            look="filled-on-card"
            options={INTERVAL_OPTIONS}
            chosen={interval}
            onChoose={(minutes) => void chooseInterval(minutes)}
            label="Intervalo de capturas"
            className="mt-3 flex gap-2"
          />
        </div>
      </Row>
    </Section>
  );
}
