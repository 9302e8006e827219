import { Clock } from 'lucide-react';
import { useMemo, useState } from 'react';
import { Explained } from '../../components/explained';
import { Card, ViewFrame, ViewHeader } from '../../components/view-frame';
import { updateActivityTimes } from '../../lib/bridge';
import { clockTime, durationText, longDate } from '../../lib/format';
import { useRowWindow } from '../../lib/use-row-window';
import { failureText } from '../../lib/failure-text';
import { buildEditedTimes, TIMES_NOT_SAVED } from './time-edit';
import type { Activity, Client, TrackingState } from '../../lib/types';
import { ActivityRow, type TimeEditor } from './activity-row';
import { PauseControls } from './pause-controls';
import { todayFigures } from './today-figures';

interface TodayViewProps {
  activities: Activity[];
  /** False while `activities` holds only the day's first blocks: the figures wait for the rest. */
  complete?: boolean;
  clients: Client[];
  refresh: () => Promise<void>;
  /** The tracking status, for the pause controls; without it they are not shown. */
  status?: TrackingState | null;
  /** Reads the status again after a pause or resume. */
  onPauseChanged?: () => Promise<void>;
}

interface OpenEditor extends TimeEditor {
  id: string;
}

// The list's gap-2, and a classified row's usual height; rows are measured once drawn.
const ROW_GAP = 8;
const ROW_HEIGHT_ESTIMATE = 62;

export function TodayView({ activities, complete = true, clients, refresh, status, onPauseChanged }: TodayViewProps) {
  // One row at a time: opening another row's editor drops the first one's fields.
  const [editor, setEditor] = useState<OpenEditor | null>(null);
  // A busy day holds thousands of blocks: only those in or near view are drawn.
  const keys = useMemo(() => activities.map((activity) => activity.id), [activities]);
  const rows = useRowWindow(keys, { estimate: ROW_HEIGHT_ESTIMATE, gap: ROW_GAP, overscan: 10 });

  const save = async (activity: Activity, fields: OpenEditor) => {
    const built = buildEditedTimes(activity.timestampStart, fields.start, fields.end);
    if (built.kind === 'not-after-start') return;
    if (built.kind === 'invalid') {
      console.error('Error updating times:', built.error);
      setEditor((open) =>
        open?.id === activity.id ? { ...open, message: built.message, unreadable: built.fields } : open,
      );
      return;
    }
    const { start, end, duration } = built.times;
    try {
      await updateActivityTimes(activity.id, start, end, duration);
      setEditor((open) => (open?.id === activity.id ? null : open));
      await refresh();
    } catch (error) {
      // The core's words go to the console; the member reads why beside the fields, which keep
      // what was typed.
      console.error('Error updating times:', error);
      const message = failureText(error, TIMES_NOT_SAVED);
      setEditor((open) => (open?.id === activity.id ? { ...open, message } : open));
    }
  };

  return (
    <ViewFrame width="medium">
      <ViewHeader title="Hoy" subtitle={longDate(new Date())} />
      {status && onPauseChanged && <PauseControls status={status} onChanged={onPauseChanged} />}
      {activities.length === 0 ? (
        <Card className="flex flex-col items-center gap-2 py-12 text-center">
          <Clock size={32} className="text-text-secondary" />
          <p className="font-medium text-text-primary">Seguimiento iniciado</p>
          <p className="text-sm text-text-secondary">La actividad aparecerá aquí.</p>
        </Card>
      ) : (
        <>
          <FigureCards activities={activities} complete={complete} />
          <div
            ref={rows.listRef}
            className="mt-8 flex flex-col gap-2"
            style={{ paddingTop: rows.before, paddingBottom: rows.after }}
            data-testid="activity-rows"
          >
            {activities.slice(rows.first, rows.end).map((activity) => (
              <div key={activity.id} ref={rows.measure(activity.id)}>
                <ActivityRow
                  activity={activity}
                  clients={clients}
                  editor={editor?.id === activity.id ? editor : null}
                  onOpenEditor={() =>
                    setEditor({
                      id: activity.id,
                      start: clockTime(activity.timestampStart),
                      end: clockTime(activity.timestampEnd),
                    })
                  }
                  // Typing again clears the last refusal's message.
                  onEditorChange={(fields) => setEditor({ ...fields, id: activity.id })}
                  onSaveEditor={() => editor && void save(activity, editor)}
                  onCancelEditor={() => setEditor(null)}
                  refresh={refresh}
                />
              </div>
            ))}
          </div>
        </>
      )}
    </ViewFrame>
  );
}

function FigureCards({ activities, complete }: { activities: Activity[]; complete: boolean }) {
  const figures = todayFigures(activities);
  // Figures of part of the day would be wrong: an ellipsis stands in until the rest arrives.
  const shown = (text: string) => (complete ? text : '…');
  const cards = [
    { caption: 'Tiempo trabajado', value: shown(durationText(figures.workedSeconds)), tone: 'text-text-primary' },
    {
      caption: 'Productivo',
      value: shown(`${figures.productivePercent}%`),
      tone: 'text-success',
      explanation:
        'Tiempo con cliente sobre tiempo trabajado; el tiempo en ventanas privadas cuenta como trabajado, no como productivo',
    },
    { caption: 'Descansos', value: shown(durationText(figures.breakSeconds)), tone: 'text-text-secondary' },
    { caption: 'Bloques activos', value: shown(String(figures.activeBlocks)), tone: 'text-text-primary' },
  ];
  return (
    <div className="grid grid-cols-4 gap-4" data-testid="figures">
      {cards.map(({ caption, value, tone, explanation }) => {
        const card = (
          <Card key={caption} className="h-full">
            <div className="text-xs uppercase tracking-wider text-text-secondary">{caption}</div>
            <div className={`mt-1 text-2xl font-bold tabular-nums ${tone}`}>{value}</div>
          </Card>
        );
        return explanation ? (
          <Explained key={caption} explanation={explanation} className="rounded-xl">
            {card}
          </Explained>
        ) : (
          card
        );
      })}
    </div>
  );
}
