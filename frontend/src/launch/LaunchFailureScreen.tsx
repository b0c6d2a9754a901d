// Why a launch could not start, with Try again when the caller offers it.
import { IconSet, PixelLogo } from '../ui';
import { FlowFrame } from '../ui/FlowFrame';
import './launch.css';

export type LaunchFailureScreenProps = {
  message: string;
  onBack: () => void;
  onRetry?: () => void;
};

export function LaunchFailureScreen({ message, onBack, onRetry }: LaunchFailureScreenProps) {
  return (
    <FlowFrame className="launch-flow">
      <div className="flow-center">
        <div className="launch-column" role="alert">
          <div className="launch-tarnel is-error">
            <PixelLogo size={56} />
          </div>
          <p className="launch-eyebrow">Launch failed</p>
          <h1 className="launch-title">Couldn’t start the game</h1>
          <p className="launch-line launch-message">{message}</p>
          <div className="launch-actions">
            {onRetry && (
              <button type="button" className="btn btn-primary" onClick={onRetry}>
                <IconSet.refresh size={14} /> Try again
              </button>
            )}
            <button type="button" className="btn" onClick={onBack}>
              Back to library
            </button>
          </div>
        </div>
      </div>
    </FlowFrame>
  );
}
