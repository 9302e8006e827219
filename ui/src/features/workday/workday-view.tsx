import { useCallback, useEffect, useState } from 'react';
import { Card, ViewFrame, ViewHeader } from '../../components/view-frame';
import { errorText } from '../../lib/bridge';
import { clockTime, localDateKey, longDate } from '../../lib/format';
import {
  FIELD_LABELS,
  PAUSE_LABELS,
  PRESET_REASONS,
  confirmWorkMonth,
  correctWorkDay,
  correctionValue,
  csvFileName,
  getWorkDay,
  getWorkMonth,
  getWorkMonthCsv,
  hoursMinutes,
  instantAt,
  monthName,
  shiftDate,
  spanText,
  timeField,
  type CorrectionField,
  type DayPause,
  type ShownDay,
  type Span,
  type WorkMonth,
} from './workday';

/** What is being corrected: the start, the end, one pause, or a pause to add. */
type Editing = { field: 'start' | 'end' } | { field: 'pause'; pause: DayPause | null };

export function WorkdayView() {
  const today = localDateKey(new Date());
  const [date, setDate] = useState(today);
  const [day, setDay] = useState<ShownDay | null>(null);
  const [month, setMonth] = useState<WorkMonth | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [showReport, setShowReport] = useState(false);

  const monthKey = date.slice(0, 7);
  const load = useCallback(() => {
    getWorkDay(date).then(setDay, (error: unknown) => console.error('Failed to fetch work day:', error));
    getWorkMonth(monthKey).then(setMonth, (error: unknown) => console.error('Failed to fetch work month:', error));
  }, [date, monthKey]);
  useEffect(load, [load]);

  const [y, m, d] = date.split('-').map(Number);
  const goTo = (next: string) => {
    setEditing(null);
    setDate(next > today ? today : next);
  };

  return (
    <ViewFrame width="medium">
      <ViewHeader
        title="Mi jornada"
        subtitle={longDate(new Date(y, m - 1, d))}
        aside={
          <div className="flex items-center gap-2 print:hidden">
            <button type="button" className="rounded-lg px-2 py-1 text-sm" onClick={() => goTo(shiftDate(date, -1))}>
              Día anterior
            </button>
            <input
              type="date"
              aria-label="Día"
              value={date}
              max={today}
              onChange={(e) => e.target.value && goTo(e.target.value)}
              className="rounded-lg border border-border bg-surface px-2 py-1 text-sm"
            />
            <button
              type="button"
              className="rounded-lg px-2 py-1 text-sm disabled:opacity-40"
              disabled={date >= today}
              onClick={() => goTo(shiftDate(date, 1))}
            >
              Día siguiente
            </button>
          </div>
        }
      />
      {day && (
        <div className="flex flex-col gap-4 print:hidden">
          <DayCard day={day} onEdit={day.closed ? null : setEditing} />
          {editing && !day.closed && (
            <CorrectionForm
              day={day}
              editing={editing}
              onDone={(next) => {
                setEditing(null);
                if (next) setDay(next);
                load();
              }}
            />
          )}
          <CorrectionList day={day} />
        </div>
      )}
      {month && <MonthPanel month={month} onChanged={load} showReport={showReport} onToggleReport={setShowReport} />}
    </ViewFrame>
  );
}

function Figure({ label, value, testId }: { label: string; value: string; testId: string }) {
  return (
    <div data-testid={testId}>
      <div className="text-micro uppercase tracking-wider text-text-secondary">{label}</div>
      <div className="text-lg font-semibold tabular-nums text-text-primary">{value}</div>
    </div>
  );
}

function FixButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" aria-label={label} className="text-xs text-accent hover:underline" onClick={onClick}>
      Corregir
    </button>
  );
}

function DayCard({ day, onEdit }: { day: ShownDay; onEdit: ((e: Editing) => void) | null }) {
  return (
    <Card data-testid="work-day">
      {day.closed && (
        <p className="mb-3 text-sm text-text-secondary" role="note">
          Mes cerrado: este día ya no se puede corregir.
        </p>
      )}
      <div className="grid grid-cols-4 gap-4">
        <div>
          <Figure label="Inicio" value={clockTime(day.start)} testId="day-start" />
          {onEdit && <FixButton label="Corregir inicio" onClick={() => onEdit({ field: 'start' })} />}
        </div>
        <div>
          <Figure label="Fin" value={clockTime(day.end)} testId="day-end" />
          {onEdit && <FixButton label="Corregir fin" onClick={() => onEdit({ field: 'end' })} />}
        </div>
        <Figure label="Trabajado" value={hoursMinutes(day.workedSeconds)} testId="day-worked" />
        <Figure label="Previsto" value={hoursMinutes(day.scheduledSeconds)} testId="day-scheduled" />
      </div>
      <h2 className="mt-4 text-sm font-medium text-text-primary">Pausas</h2>
      {day.pauses.length === 0 && <p className="text-sm text-text-secondary">Sin pausas</p>}
      <ul className="mt-1 flex flex-col gap-1" data-testid="day-pauses">
        {day.pauses.map((pause) => (
          <li key={pause.from} className="flex items-center gap-3 text-sm">
            <span className="tabular-nums">{spanText(pause)}</span>
            <span className="text-text-secondary">{PAUSE_LABELS[pause.kind]}</span>
            {onEdit && (
              <FixButton
                label={`Corregir pausa ${spanText(pause)}`}
                onClick={() => onEdit({ field: 'pause', pause })}
              />
            )}
          </li>
        ))}
      </ul>
      {onEdit && (
        <button
          type="button"
          className="mt-2 text-xs text-accent hover:underline"
          onClick={() => onEdit({ field: 'pause', pause: null })}
        >
          Añadir pausa
        </button>
      )}
    </Card>
  );
}

function CorrectionForm({
  day,
  editing,
  onDone,
}: {
  day: ShownDay;
  editing: Editing;
  onDone: (day: ShownDay | null) => void;
}) {
  const pause = editing.field === 'pause' ? editing.pause : null;
  const [from, setFrom] = useState(
    editing.field === 'start'
      ? timeField(day.start)
      : editing.field === 'end'
        ? timeField(day.end)
        : timeField(pause?.from ?? null),
  );
  const [to, setTo] = useState(timeField(pause?.to ?? null));
  const [removePause, setRemovePause] = useState(false);
  const [preset, setPreset] = useState<string>(PRESET_REASONS[0]);
  const [ownReason, setOwnReason] = useState('');
  const [error, setError] = useState<string | null>(null);

  const reason = preset === 'other' ? ownReason : preset;
  const save = () => {
    let before: string | Span | null;
    let after: string | Span | null;
    const field: CorrectionField = editing.field;
    if (editing.field === 'pause') {
      before = pause ? { from: pause.from, to: pause.to } : null;
      const a = instantAt(day.date, from);
      const b = instantAt(day.date, to, a);
      after = removePause ? null : a && b ? { from: a, to: b } : null;
      if (!removePause && !after) return setError('Indica las horas de la pausa');
    } else {
      before = editing.field === 'start' ? day.start : day.end;
      after = instantAt(day.date, from, editing.field === 'end' ? day.start : null);
      if (!after) return setError('Indica la nueva hora');
    }
    correctWorkDay(day.date, field, before, after, reason).then(onDone, (e: unknown) => setError(errorText(e)));
  };

  const title =
    editing.field === 'pause'
      ? pause
        ? `Corregir pausa ${spanText(pause)}`
        : 'Añadir pausa'
      : `Corregir ${FIELD_LABELS[editing.field].toLowerCase()}`;
  return (
    <Card data-testid="correction-form">
      <h2 className="mb-3 text-sm font-medium text-text-primary">{title}</h2>
      <div className="flex flex-wrap items-center gap-3 text-sm">
        {editing.field === 'pause' ? (
          <>
            <label>
              Desde <input type="time" value={from} disabled={removePause} onChange={(e) => setFrom(e.target.value)} />
            </label>
            <label>
              Hasta <input type="time" value={to} disabled={removePause} onChange={(e) => setTo(e.target.value)} />
            </label>
            {pause && (
              <label>
                <input type="checkbox" checked={removePause} onChange={(e) => setRemovePause(e.target.checked)} /> No
                fue una pausa
              </label>
            )}
          </>
        ) : (
          <label>
            Hora <input type="time" value={from} onChange={(e) => setFrom(e.target.value)} />
          </label>
        )}
      </div>
      <fieldset className="mt-3 flex flex-col gap-1 text-sm">
        <legend className="mb-1 text-text-secondary">Motivo</legend>
        {PRESET_REASONS.map((r) => (
          <label key={r}>
            <input type="radio" name="reason" checked={preset === r} onChange={() => setPreset(r)} /> {r}
          </label>
        ))}
        <label>
          <input type="radio" name="reason" checked={preset === 'other'} onChange={() => setPreset('other')} /> Otro
          motivo
        </label>
        {preset === 'other' && (
          <input
            type="text"
            aria-label="Motivo"
            value={ownReason}
            onChange={(e) => setOwnReason(e.target.value)}
            className="rounded-lg border border-border bg-surface px-2 py-1"
          />
        )}
      </fieldset>
      {error && (
        <p role="alert" className="mt-2 text-sm text-error">
          {error}
        </p>
      )}
      <div className="mt-3 flex gap-2">
        <button type="button" className="rounded-lg bg-accent px-3 py-1.5 text-sm text-white" onClick={save}>
          Guardar corrección
        </button>
        <button type="button" className="rounded-lg px-3 py-1.5 text-sm" onClick={() => onDone(null)}>
          Cancelar
        </button>
      </div>
    </Card>
  );
}

function CorrectionList({ day }: { day: ShownDay }) {
  if (day.corrections.length === 0) return null;
  return (
    <Card data-testid="day-corrections">
      <h2 className="mb-2 text-sm font-medium text-text-primary">Correcciones</h2>
      <ul className="flex flex-col gap-1 text-sm">
        {day.corrections.map((c) => (
          <li key={c.id}>
            {FIELD_LABELS[c.field]}: {correctionValue(c.before)} → {correctionValue(c.after)} · {c.reason}{' '}
            <span className="text-text-secondary">({clockTime(c.madeAt)})</span>
          </li>
        ))}
      </ul>
    </Card>
  );
}

function MonthPanel({
  month,
  onChanged,
  showReport,
  onToggleReport,
}: {
  month: WorkMonth;
  onChanged: () => void;
  showReport: boolean;
  onToggleReport: (shown: boolean) => void;
}) {
  const [error, setError] = useState<string | null>(null);
  const name = monthName(month.month);
  const confirm = () => confirmWorkMonth(month.month).then(onChanged, (e: unknown) => setError(errorText(e)));
  const download = () =>
    getWorkMonthCsv(month.month).then(
      (csv) => {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([csv], { type: 'text/csv;charset=utf-8' }));
        link.download = csvFileName(month.month);
        link.click();
        URL.revokeObjectURL(link.href);
      },
      (e: unknown) => setError(errorText(e)),
    );

  return (
    <Card className="mt-4" data-testid="work-month">
      <div className="flex flex-wrap items-center justify-between gap-2 print:hidden">
        <h2 className="text-sm font-medium text-text-primary">Mi registro de {name}</h2>
        <div className="flex gap-2">
          <button type="button" className="rounded-lg px-3 py-1.5 text-sm" onClick={() => onToggleReport(!showReport)}>
            {showReport ? 'Ocultar informe' : 'Ver informe'}
          </button>
          <button type="button" className="rounded-lg px-3 py-1.5 text-sm" onClick={() => void download()}>
            Descargar CSV
          </button>
        </div>
      </div>
      <p className="mt-2 text-sm text-text-secondary print:hidden" data-testid="month-state">
        {month.confirmation
          ? `Confirmado el ${new Date(month.confirmation.confirmedAt).toLocaleDateString('es-ES')}`
          : month.closed
            ? 'Mes cerrado por la agencia, pendiente de tu confirmación'
            : 'Mes abierto'}
      </p>
      {month.closed && !month.confirmation && (
        <button
          type="button"
          className="mt-2 rounded-lg bg-accent px-3 py-1.5 text-sm text-white print:hidden"
          onClick={() => void confirm()}
        >
          Confirmo mi registro de {name}
        </button>
      )}
      {error && (
        <p role="alert" className="mt-2 text-sm text-error">
          {error}
        </p>
      )}
      {showReport && <MonthReport month={month} />}
    </Card>
  );
}

/** The month on A4: what the member prints or saves as PDF from the browser's print. */
function MonthReport({ month }: { month: WorkMonth }) {
  return (
    <section className="mt-4 print:mt-0" data-testid="month-report">
      {/* On paper only the report: the window's sidebar and the view's controls stay off. */}
      <style>{'@media print { @page { size: A4; margin: 15mm } aside, nav { display: none !important } }'}</style>
      <div className="mb-2 flex items-center justify-between">
        <h3 className="font-medium">
          Registro de jornada · {monthName(month.month)} {month.month.slice(0, 4)}
        </h3>
        <button type="button" className="rounded-lg px-3 py-1.5 text-sm print:hidden" onClick={() => window.print()}>
          Imprimir
        </button>
      </div>
      <table className="w-full text-left text-xs tabular-nums">
        <thead>
          <tr>
            <th>Fecha</th>
            <th>Inicio</th>
            <th>Fin</th>
            <th>Pausas</th>
            <th>Trabajado</th>
            <th>Previsto</th>
            <th>Extra</th>
          </tr>
        </thead>
        <tbody>
          {month.days.map((d) => (
            <tr key={d.date}>
              <td>{d.date}</td>
              <td>{d.start ? clockTime(d.start) : ''}</td>
              <td>{d.end ? clockTime(d.end) : ''}</td>
              <td>{d.pauses.map((p) => `${spanText(p)} ${PAUSE_LABELS[p.kind]}`).join('; ')}</td>
              <td>{hoursMinutes(d.workedSeconds)}</td>
              <td>{hoursMinutes(d.scheduledSeconds)}</td>
              <td>{hoursMinutes(d.extraSeconds)}</td>
            </tr>
          ))}
          <tr className="font-semibold">
            <td colSpan={4}>Total</td>
            <td>{hoursMinutes(month.workedSeconds)}</td>
            <td>{hoursMinutes(month.scheduledSeconds)}</td>
            <td>{hoursMinutes(month.extraSeconds)}</td>
          </tr>
        </tbody>
      </table>
    </section>
  );
}
