import { Calendar, Save } from 'lucide-react';
import { useEffect, useState } from 'react';
import { getWorkSchedule, setWorkSchedule } from '../../lib/bridge';
import { WEEKDAY_HEADINGS, pad2 } from '../../lib/format';
import { Pill } from '../../components/pills';
import { Row, SaveButton, Section, useSavedMark } from './settings-parts';
import {
  DEFAULT_SCHEDULE,
  fromCoreSchedule,
  scheduleSummary,
  toCoreSchedule,
  toggleWorkDay,
  type PageSchedule,
} from './work-schedule';

const HOURS = Array.from({ length: 24 }, (_, h) => h);
const MINUTES = [0, 15, 30, 45];

/** "Horario de Trabajo": start and end, the work days, and saving them to the core. */
export function ScheduleSection() {
  const [schedule, setSchedule] = useState<PageSchedule>(DEFAULT_SCHEDULE);
  const [saving, setSaving] = useState(false);
  const [saved, markSaved] = useSavedMark();

  useEffect(() => {
    let current = true;
    getWorkSchedule().then(
      (core) => current && setSchedule(fromCoreSchedule(core)),
      (error: unknown) => console.error('Failed to get work schedule:', error),
    );
    return () => {
      current = false;
    };
  }, []);

  const save = async () => {
    setSaving(true);
    try {
      await setWorkSchedule(toCoreSchedule(schedule));
      markSaved();
    } catch (error) {
      console.error('Error al guardar horario:', error);
    } finally {
      setSaving(false);
    }
  };

  return (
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
          <div className="mb-2 text-sm font-medium text-text-primary">Días laborales</div>
          <div className="flex gap-2" role="group" aria-label="Días laborales">
            {WEEKDAY_HEADINGS.map((label, day) => (
              <Pill
                look="filled-on-card"
                key={label}
                chosen={schedule.workDays.includes(day)}
                onClick={() => setSchedule((s) => ({ ...s, workDays: toggleWorkDay(s.workDays, day) }))}
              >
                {label}
              </Pill>
            ))}
          </div>
        </div>
      </Row>
      <Row>
        <span className="flex-1 font-mono text-sm text-text-secondary" data-testid="schedule-summary">
          {scheduleSummary(schedule)}
        </span>
        <SaveButton
          saved={saved}
          disabled={saving}
          onClick={() => void save()}
          icon={<Save size={14} />}
          label={saving ? 'Guardando...' : 'Guardar horario'}
        />
      </Row>
    </Section>
  );
}

function TimeChoice({
  label,
  hour,
  minute,
  onChange,
}: {
  label: string;
  hour: number;
  minute: number;
  onChange: (hour: number, minute: number) => void;
}) {
  // A loaded minute the list does not offer (say 10) stays chosen until the user picks another.
  const minutes = MINUTES.includes(minute) ? MINUTES : [...MINUTES, minute].sort((a, b) => a - b);
  const select =
    'appearance-none rounded-lg border border-border bg-surface-hover px-2 py-1.5 font-mono text-sm text-text-primary focus:border-accent focus:outline-none';
  return (
    <div>
      <div className="mb-2 text-sm font-medium text-text-primary">{label}</div>
      <div className="flex items-center gap-1">
        <select
          aria-label={`${label} (hora)`}
          value={hour}
          onChange={(e) => onChange(Number(e.target.value), minute)}
          className={select}
        >
          {HOURS.map((h) => (
            <option key={h} value={h}>
              {pad2(h)}
            </option>
          ))}
        </select>
        <span className="text-text-secondary">:</span>
        <select
          aria-label={`${label} (minuto)`}
          value={minute}
          onChange={(e) => onChange(hour, Number(e.target.value))}
          className={select}
        >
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
