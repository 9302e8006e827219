import {
  Calendar,
  Camera,
  CircleCheck,
  Clock,
  Info,
  Monitor,
  RefreshCw,
  Save,
  Zap,
  type LucideIcon,
} from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { ViewFrame, ViewHeader } from '../../components/view-frame';
import { agency } from '../../lib/agency';
import {
  autostartGet,
  autostartSet,
  getScreenshotInterval,
  getWorkSchedule,
  refreshNotionData,
  setNotionApiKey,
  setScreenshotInterval,
  setWorkSchedule,
} from '../../lib/bridge';
import { WEEKDAY_HEADINGS } from '../../lib/format';
import type { Client } from '../../lib/types';
import {
  DEFAULT_SCHEDULE,
  fromCoreSchedule,
  scheduleSummary,
  toCoreSchedule,
  toggleWorkDay,
  type PageSchedule,
} from './work-schedule';
import { checkForUpdate } from '../../lib/updater';

const SAVED_FOR_MS = 2_000;
const INTERVALS = [0, 5, 10, 15] as const;
const HOURS = Array.from({ length: 24 }, (_, h) => h);
const MINUTES = [0, 15, 30, 45];
/** The seeded internal client is not one of the agency's customers. */
const HIDDEN_CLIENT_ID = 'internal';

const pad2 = (n: number) => String(n).padStart(2, '0');

export function SettingsView({ clients }: { clients: Client[] }) {
  const [autostart, setAutostart] = useState(true);
  const [idleMinutes, setIdleMinutes] = useState(2);
  const [interval, setIntervalMinutes] = useState(0);
  const [schedule, setSchedule] = useState<PageSchedule>(DEFAULT_SCHEDULE);
  const [saving, setSaving] = useState(false);
  const [scheduleSaved, setScheduleSaved] = useState(false);
  const [key, setKey] = useState('');
  const [keySaved, setKeySaved] = useState(false);
  const [keyVisible, setKeyVisible] = useState(false);
  const [refreshing, setRefreshing] = useState(false);

  useEffect(() => {
    let current = true;
    getScreenshotInterval().then(
      (minutes) => current && setIntervalMinutes(minutes),
      (error: unknown) => console.error('Failed to get screenshot interval:', error),
    );
    getWorkSchedule().then(
      (core) => current && setSchedule(fromCoreSchedule(core)),
      (error: unknown) => console.error('Failed to get work schedule:', error),
    );
    autostartGet().then(
      (enabled) => current && setAutostart(enabled),
      (error: unknown) => console.error('Failed to read start at login:', error),
    );
    return () => {
      current = false;
    };
  }, []);

  // "Saved" marks fade after two seconds; a mark still showing when the view closes is dropped.
  useEffect(() => {
    if (!scheduleSaved) return;
    const timer = setTimeout(() => setScheduleSaved(false), SAVED_FOR_MS);
    return () => clearTimeout(timer);
  }, [scheduleSaved]);
  useEffect(() => {
    if (!keySaved) return;
    const timer = setTimeout(() => setKeySaved(false), SAVED_FOR_MS);
    return () => clearTimeout(timer);
  }, [keySaved]);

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

  const chooseInterval = async (minutes: number) => {
    // The choice stays on screen even when the core refuses it.
    setIntervalMinutes(minutes);
    try {
      await setScreenshotInterval(minutes);
    } catch (error) {
      console.error('Failed to set screenshot interval:', error);
    }
  };

  const saveSchedule = async () => {
    setSaving(true);
    try {
      await setWorkSchedule(toCoreSchedule(schedule));
      setScheduleSaved(true);
    } catch (error) {
      console.error('Error al guardar horario:', error);
    } finally {
      setSaving(false);
    }
  };

  const saveKey = async () => {
    try {
      await setNotionApiKey(key);
      setKeySaved(true);
    } catch (error) {
      console.error('Error al guardar clave de Notion:', error);
    }
  };

  const refresh = async () => {
    setRefreshing(true);
    try {
      await refreshNotionData();
    } catch (error) {
      console.error('Error al actualizar datos de Notion:', error);
    } finally {
      setRefreshing(false);
    }
  };

  const listed = clients.filter((client) => client.id !== HIDDEN_CLIENT_ID);

  return (
    <ViewFrame width="narrow">
      <ViewHeader title="Ajustes" subtitle="Configura el seguimiento y las preferencias de la app" />
      <div className="flex flex-col gap-8">
        <Section icon={Monitor} color="text-accent" title="Seguimiento">
          <Row>
            <RowText icon={Zap} iconColor="text-warning" title="Inicio automático al iniciar sesión" line="Comenzar el seguimiento cuando se enciende el ordenador" />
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
              <ValueHeading icon={Clock} title="Tiempo de inactividad" line="Marcar como inactivo tras inactividad"
                testId="idle-value" value={`${idleMinutes} min`} />
              <input
                type="range"
                min={2}
                max={10}
                step={1}
                value={idleMinutes}
                aria-label="Tiempo de inactividad"
                onChange={(event) => setIdleMinutes(Number(event.target.value))}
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
              <ValueHeading icon={Camera} title="Intervalo de capturas" line="Capturar pantallas para verificación de actividad"
                testId="interval-value" value={interval === 0 ? 'Apagado' : `${interval} min`} />
              <div className="mt-3 flex gap-2" role="group" aria-label="Intervalo de capturas">
                {INTERVALS.map((minutes) => (
                  <ChoiceButton key={minutes} chosen={interval === minutes} onClick={() => void chooseInterval(minutes)}>
                    {minutes === 0 ? 'Apagado' : `${minutes}m`}
                  </ChoiceButton>
                ))}
              </div>
            </div>
          </Row>
        </Section>

        <Section icon={Calendar} color="text-accent" title="Horario de Trabajo">
          <Row>
            <div className="grid flex-1 grid-cols-2 gap-4">
              <TimeChoice
                label="Hora de inicio"
                hour={schedule.startHour}
                minute={schedule.startMinute}
                onChange={(startHour, startMinute) => setSchedule((s) => ({ ...s, startHour, startMinute }))}
              />
              <TimeChoice
                label="Hora de fin"
                hour={schedule.endHour}
                minute={schedule.endMinute}
                onChange={(endHour, endMinute) => setSchedule((s) => ({ ...s, endHour, endMinute }))}
              />
            </div>
          </Row>
          <Row>
            <div className="flex-1">
              <div className="mb-2 text-sm font-medium text-text-primary">Dias laborales</div>
              <div className="flex gap-2" role="group" aria-label="Dias laborales">
                {WEEKDAY_HEADINGS.map((label, day) => (
                  <ChoiceButton
                    key={label}
                    chosen={schedule.workDays.includes(day)}
                    onClick={() => setSchedule((s) => ({ ...s, workDays: toggleWorkDay(s.workDays, day) }))}
                  >
                    {label}
                  </ChoiceButton>
                ))}
              </div>
            </div>
          </Row>
          <Row>
            <span className="flex-1 font-mono text-sm text-text-secondary" data-testid="schedule-summary">
              {scheduleSummary(schedule)}
            </span>
            <SaveButton
              saved={scheduleSaved}
              disabled={saving}
              onClick={() => void saveSchedule()}
              icon={<Save size={14} />}
              label={saving ? 'Guardando...' : 'Guardar horario'}
            />
          </Row>
        </Section>

        <Section icon={Zap} color="text-accent" title="Notion">
          <Row>
            <div className="flex-1">
              <label htmlFor="notion-key" className="mb-2 block text-sm font-medium text-text-primary">
                Clave de API de Notion
              </label>
              <div className="flex gap-2">
                <div className="relative flex-1">
                  <input
                    id="notion-key"
                    type={keyVisible ? 'text' : 'password'}
                    value={key}
                    onChange={(event) => setKey(event.target.value)}
                    placeholder={`${agency.notion.keyPrefix}...`}
                    autoComplete="off"
                    className="w-full rounded-lg border border-border bg-surface-hover px-3 py-2 pr-20 font-mono text-sm text-text-primary placeholder:text-text-secondary focus:border-accent/50 focus:outline-none"
                  />
                  <button
                    type="button"
                    onClick={() => setKeyVisible((visible) => !visible)}
                    className="absolute top-1/2 right-2 -translate-y-1/2 rounded px-2 py-0.5 text-xs text-text-secondary hover:text-text-primary"
                  >
                    {keyVisible ? 'Ocultar' : 'Mostrar'}
                  </button>
                </div>
                <SaveButton saved={keySaved} disabled={key === ''} onClick={() => void saveKey()} label="Guardar" />
              </div>
            </div>
          </Row>
          <Row>
            <span className="flex-1 text-sm text-text-secondary">Se actualiza automaticamente 3 veces al dia</span>
            <button
              type="button"
              disabled={refreshing}
              onClick={() => void refresh()}
              className="flex items-center gap-1.5 rounded-lg border border-border bg-surface-hover px-3 py-1.5 text-sm text-text-primary hover:bg-border disabled:opacity-50"
            >
              <RefreshCw size={14} className={refreshing ? 'animate-spin' : ''} />
              {refreshing ? 'Actualizando...' : 'Actualizar datos'}
            </button>
          </Row>
        </Section>

        <Section icon={CircleCheck} color="text-success" title="Clientes">
          <Row>
            <p className="text-sm text-text-secondary">
              Los clientes se detectan automáticamente de tu actividad. Puedes ajustar las palabras clave y colores a continuación.
            </p>
          </Row>
          {listed.map((client) => (
            <Row key={client.id}>
              <span className="h-3 w-3 shrink-0 rounded-full" style={{ background: client.color }} />
              <span className="text-sm font-medium text-text-primary" data-testid="client-name">
                {client.name}
              </span>
              <span className="truncate text-xs text-text-secondary">{client.keywords.slice(0, 3).join(', ')}</span>
            </Row>
          ))}
        </Section>

        <Section icon={Info} color="text-text-secondary" title="Acerca de">
          <Row>
            <div className="flex-1">
              <div className="text-sm font-medium text-text-primary">Orbanel Tracker</div>
              <div className="text-xs text-text-secondary">Versión 0.1.0</div>
            </div>
            <button
              type="button"
              onClick={() => void checkForUpdate()}
              className="flex items-center gap-1.5 rounded-lg border border-border bg-surface-hover px-3 py-1.5 text-sm text-text-primary hover:bg-border"
            >
              <RefreshCw size={14} />
              Buscar actualizaciones
            </button>
          </Row>
          <Row>
            <div className="flex-1">
              <div className="text-sm font-medium text-text-primary">Cuenta</div>
              <div className="text-xs text-text-secondary">Conectado como {agency.adminFullName}</div>
            </div>
            <span className="flex items-center gap-1.5 text-sm text-success">
              <span className="h-2 w-2 rounded-full bg-success" />
              Sincronizado
            </span>
          </Row>
        </Section>
      </div>
    </ViewFrame>
  );
}

function Section({ icon: Icon, color, title, children }: { icon: LucideIcon; color: string; title: string; children: ReactNode }) {
  return (
    <section>
      <h2 className="mb-3 flex items-center gap-2 text-base font-semibold text-text-primary">
        <Icon size={18} className={color} />
        {title}
      </h2>
      <div className="divide-y divide-border rounded-xl border border-border bg-surface">{children}</div>
    </section>
  );
}

function Row({ children }: { children: ReactNode }) {
  return <div className="flex items-center gap-3 p-4">{children}</div>;
}

// A row's heading with its current value on the right.
function ValueHeading({ icon, title, line, testId, value }: { icon: LucideIcon; title: string; line: string; testId: string; value: string }) {
  return (
    <div className="flex items-center justify-between">
      <RowText icon={icon} title={title} line={line} />
      <span className="font-mono text-sm text-accent" data-testid={testId}>
        {value}
      </span>
    </div>
  );
}

function RowText({ icon: Icon, iconColor = 'text-text-secondary', title, line }: { icon: LucideIcon; iconColor?: string; title: string; line: string }) {
  return (
    <div className="flex flex-1 items-start gap-3">
      <Icon size={18} className={`mt-0.5 shrink-0 ${iconColor}`} />
      <div>
        <div className="text-sm font-medium text-text-primary">{title}</div>
        <div className="text-xs text-text-secondary">{line}</div>
      </div>
    </div>
  );
}

function ChoiceButton({ chosen, onClick, children }: { chosen: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      onClick={onClick}
      className={`rounded-lg px-3 py-1.5 text-sm transition-colors ${
        chosen ? 'bg-accent text-white' : 'bg-surface-hover text-text-secondary hover:text-text-primary'
      }`}
    >
      {children}
    </button>
  );
}

function SaveButton({ saved, disabled, onClick, icon, label }: { saved: boolean; disabled: boolean; onClick: () => void; icon?: ReactNode; label: string }) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className={`flex shrink-0 items-center gap-1.5 rounded-lg px-3 py-1.5 text-sm transition-colors disabled:opacity-50 ${
        saved ? 'bg-success/20 text-success' : 'bg-accent text-white hover:bg-accent-hover'
      }`}
    >
      {saved ? <CircleCheck size={14} /> : icon}
      {saved ? 'Guardado' : label}
    </button>
  );
}

function TimeChoice({ label, hour, minute, onChange }: { label: string; hour: number; minute: number; onChange: (hour: number, minute: number) => void }) {
  // A loaded minute the list does not offer (say 10) stays chosen until the user picks another.
  const minutes = MINUTES.includes(minute) ? MINUTES : [...MINUTES, minute].sort((a, b) => a - b);
  const select = 'rounded-lg border border-border bg-surface-hover px-2 py-1.5 font-mono text-sm text-text-primary focus:outline-none';
  return (
    <div>
      <div className="mb-2 text-sm font-medium text-text-primary">{label}</div>
      <div className="flex items-center gap-1">
        <select aria-label={`${label} (hora)`} value={hour} onChange={(e) => onChange(Number(e.target.value), minute)} className={select}>
          {HOURS.map((h) => (
            <option key={h} value={h}>
              {pad2(h)}
            </option>
          ))}
        </select>
        <span className="text-text-secondary">:</span>
        <select aria-label={`${label} (minuto)`} value={minute} onChange={(e) => onChange(hour, Number(e.target.value))} className={select}>
          {minutes.map((m) => (
            <option key={m} value={m}>
              {pad2(m)}
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}
